#pragma once

#include "platform/TextRecognizer.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <vector>

// The mendings of what the text recognition engine reads, each for one misreading it makes of
// screen text (it was trained on typeset pages), each with the guard that keeps text read
// right as it stands: a rule that rewrote ordinary words would make a search for what the
// screen showed find nothing. Every rule is cheap beside the engine's reading of a line; those
// that look at pixels do so only for the few glyphs their text singles out.
class LetterRules {
public:
    // A letter or mark as the engine read it, and its box in the image it read.
    struct Glyph {
        QString text;
        QRect box;
        QStringList choices;   // likeliest first; only where they were kept
    };
    using WordGlyphs = std::vector<Glyph>;

    // Each rule below, by what it mends, for measuring what it does: a benchmark reads the same
    // text with some of them switched off and counts the words each one turns right or wrong.
    enum class Rule : unsigned {
        capitalsOnAFill,
        straightQuotes,
        carets,
        ones,
        capitalGs,
        cs,
        underscoreRuns,
        dumpGroups,
        hexDigits,
        underscoresParted,
        fixedPitchSpaces,
        count
    };
    static const char* nameOf(Rule rule);
    static bool isOn(Rule rule);
    // Switches `rules` (a bit per Rule) off for what the calling thread reads while it lives;
    // every rule is on otherwise. changed(): the rules that changed what was read since.
    class SwitchedOff {
    public:
        explicit SwitchedOff(unsigned rules);
        ~SwitchedOff();
        unsigned changed() const;
        SwitchedOff(const SwitchedOff&) = delete;
        SwitchedOff& operator=(const SwitchedOff&) = delete;

    private:
        unsigned m_before;
    };

    // A word's text: its glyphs' one after the other.
    static QString textOf(const WordGlyphs& glyphs);

    // The words of one line the engine read from `input`, `grey` enlarged `scale` times, each
    // glyph mended by the rules below in their order; `onFill`: small text on a fill, read
    // with the engine's choices kept. The words' texts, trimmed, a dump's groups mended (see
    // hexGroupsFromLine). The rules on words and lines (quotes, hexadecimal digits,
    // underscores) come after. `inFixedPitch` tells whether the line keeps a fixed pitch (see
    // keepsAFixedPitch), asked only where a rule needs it; none: it does not.
    static QStringList mendedWords(std::vector<WordGlyphs>& words, const QImage& input, const QImage& grey, double scale,
                                   bool onFill, const std::function<bool()>& inFixedPitch);

    // One line the engine read, as every rule below mends it: its words, as mendedWords gives
    // them, and whether each goes on the word before it without a space (see
    // withoutSpaceBefore). `wordBoxes`: the words' boxes in `spacingImage`, the pixels as they lay
    // where the reading widened gaps, enlarged as `input` is. The fixed pitch a rule may need is
    // proven once, from the words as first read.
    struct MendedLine {
        QStringList words;
        std::vector<bool> withoutSpaceBefore;
        // The words, a space between those the line keeps apart, with their hexadecimal digits
        // (see withHexDigits).
        QString text() const;
    };
    static MendedLine mendedLine(std::vector<WordGlyphs>& words, const std::vector<QRect>& wordBoxes, const QImage& input,
                                 const QImage& grey, double scale, bool onFill, const QImage& spacingImage);

    // Capitals on a fill. Short words on a fill (the initials on an avatar, a button's caption)
    // are often capitals alone, which the engine, with no small letter beside them to measure
    // them by, reads as small letters ("cD" for "CD", "jB" for "JB", "oK" for "OK"). Guard:
    // only in a word whose letters all reach as high as its tallest, with one that surely is
    // that high (a capital, a digit, a letter with an ascender), does a small
    // letter become its capital where both have the same shape (c o s u v w x z), or an i or
    // j where no gap parts a dot from its stem. Only the case changes, never the letter ("Mr"
    // never becomes "MT"); a letter whose capital has another shape was told by its shape
    // ("pH", "mA" stay).
    // Only a word read mostly in capitals ("oK", "sAVE") changes. A word read in its own case
    // keeps it: small letters alone ("os", "ok", "de": nothing in them tells their height), or
    // a capital before small letters alone, as a word or a caption begins (a day, a reply or
    // a title on a pill: "Mo", "Hi", "Mr", "Km"); so does a word the engine read with more
    // small letters than capitals ("reblochon" whose boxes of a few letters reach high).
    // `glyphs` were read from `input` with the engine's choices kept.
    static void capitalsFromShapes(WordGlyphs& glyphs, const QImage& input);

    // Straight quotes and backticks. The engine takes the upright tick of a monospaced or sans
    // "'" for a curly quote, and at the end of a word for an asterisk ("‘ocr*" for "'ocr'"). A
    // mark of `words` (one line, read from `grey` enlarged `scale` times) whose ink is one short
    // upright stroke standing alone becomes a straight quote; the engine now and then gives one
    // quote twice, on the same columns ("''ocr'"): the second is left out. So it takes the
    // backtick round a name in a code comment for a curly quote, single or double, or an
    // asterisk ("‘minLength’", "“endedAt", "*x*"): a mark whose ink is one short thin stroke
    // leaning from the top left down to the bottom right, standing above the middle of the
    // line's letters, becomes a backtick.
    // Guard: a curly quote leans (at small sizes its faint tail does), holds its ink low in
    // its ball (an opening one) or is two marks, and stays; so does the slanted tick of a typewriter font's curly quote, longer
    // than a backtick against the line's letters and with more ink; an asterisk spreads wider
    // than a stroke. A line without a letter or digit to measure a mark by keeps what was read.
    // Quotes pair in one kind: where one of a pair of curly quotes stays curly, the other is
    // as read too, however upright its tail at the smallest sizes ("‘foo’" in a 9 px
    // terminal); an opening quote that nothing closes ("the ‘90s") is as read.
    // Only in a line `inFixedPitch` (see keepsAFixedPitch): in prose the faint tail of a small
    // curly quote drawn unhinted is lost as often as the engine takes a tick for one.
    static void straightQuotesFromShapes(std::vector<WordGlyphs>& words, const QImage& grey, double scale,
                                         const std::function<bool()>& inFixedPitch);

    // Carets. The engine reads a caret as an asterisk ("mark * 1" for "mark ^ 1"). An inverted
    // V is none: a "*" of `glyphs`, read from `grey` enlarged `scale` times, whose ink is an
    // apex at the top with two legs spreading from it downwards, nothing between them, is a "^".
    // Guard: an asterisk has ink down its middle to its centre, and its arms reach wider than
    // its legs below them; a glyph whose box missed its ink, or joined to a neighbour, stays.
    static void caretsFromShapes(WordGlyphs& glyphs, const QImage& grey, double scale);

    // Ones read as small Ls. In words that mix letters and digits the engine reads a "1" as
    // an "l" ("cclplus" for "cc1plus", "il8n" for "i18n"), and the word alone cannot tell
    // ("html5", "level2" are words). The glyphs can, where the line (`words`, read from `grey`
    // enlarged `scale` times) holds both: an "l" drawn as a "1" read among digits (neither
    // neighbour a letter) is one, where the line's other "l"s are drawn otherwise. Glyphs are
    // compared by what lies beside their stems, row by row, which stays the same where one is
    // set a fraction of a pixel over.
    // Guard: only a glyph drawn as the "1" within what the same glyph varies by, and unlike
    // every other "l"; nothing changes where an "l" of the line is neither like nor unlike the
    // ones, where most of its "l"s look like them (a font that draws them alike), where its
    // ones are not all alike (an "l" among digits read as a "1", "110n"), nor where there is
    // no other "l" or no "1" to measure by. Ink lower than a digit is another
    // letter's, the engine's box astray, and measures nothing.
    // Only in a line `inFixedPitch` (see keepsAFixedPitch): in proportional fonts a line's few
    // "l"s lie too near each other's shapes to tell one from a "1" ("Tel" came back "Te1").
    static void onesFromLineGlyphs(std::vector<WordGlyphs>& words, const QImage& grey, double scale, const std::function<bool()>& inFixedPitch);

    // A G read as a 6. In small monospaced text the opening of a G narrows to a pixel or two and
    // the engine reads it as a 6 ("12G" as "126" in a list of disk sizes). A 6 closes its bowl
    // round a hole, a G never does: a "6" of `glyphs`, read from `grey` enlarged `scale` times,
    // whose ink holds no hole is a "G", where its word allows one (below).
    // Guard: only in a line `inFixedPitch` (see keepsAFixedPitch): in proportional text
    // "IPv6" or a year is read right far more often than a G as a 6, and the hairline that
    // closes the bowl of a serif 6 may be lost at screen sizes. One too small to tell, or whose
    // box missed its ink, stays; so does one whose word makes it a digit.
    static void capitalGsFromShapes(WordGlyphs& glyphs, const QImage& grey, double scale, const std::function<bool()>& inFixedPitch);
    // Whether the "6" at `at` of `word` (as read), in a line `inFixedPitch`, may be a G by what
    // stands beside it: a letter before it ("M6"), a capital alone after it at the start of a
    // word ("6B" for "GB"), or the end of a size of at most three digits ("126" for "12G"),
    // whose bowl then tells a year ("2016") from a size. A digit between digits ("1600"), the
    // last digit of a number before its unit ("6am", "16px", "16GB"), a hexadecimal literal or
    // hash ("0a67fc1"), and every 6 of proportional text ("IPv6", "since 2016") stay digits.
    static bool mayBeCapitalG(QStringView word, qsizetype at, bool inFixedPitch);

    // Cs read as Es. In small monospaced text, light on dark above all, the ends of a "c" curl
    // in so far that the engine takes it for an "e" ("cre_table" for "crc_table"). An "e"
    // closes its bowl with a bar across its middle; a "c" is open there. Where the line
    // (`words`, read from `grey` enlarged `scale` times) holds a "c" read as one, open, and an
    // "e" with its bar, an "e" that is open and nearer in shape to the line's "c"s than to its
    // "e"s is a "c".
    // Guard: nothing changes in a line without both to measure by (a faint bar may fall below
    // what counts as ink), nor for a glyph too small to tell or whose box lies on a neighbour's
    // ink (the engine's box astray).
    // Only in a line `inFixedPitch` (see keepsAFixedPitch), where a "c" and an "e" are drawn
    // as wide as each other.
    static void csFromLineGlyphs(std::vector<WordGlyphs>& words, const QImage& grey, double scale, const std::function<bool()>& inFixedPitch);

    // Underscores run together. In monospaced text the underscores of a "__" touch and make one
    // stroke two cells wide, which the engine reads as one ("_init__" for "__init__"). A run of
    // "_" of `glyphs`, read from `grey` enlarged `scale` times, whose stroke is as wide as more
    // cells than it has glyphs is that many underscores.
    // Guard: only in a line `inFixedPitch` (see keepsAFixedPitch), in a word whose other glyphs
    // stand that pitch apart (a proportional font's letters never do), and for a stroke within
    // a third of a cell of a whole number of them, measured in its lowest row (the foot of the
    // letter beside it, a row up, is none of it).
    static void underscoresFromWidths(WordGlyphs& glyphs, const QImage& grey, double scale, const std::function<bool()>& inFixedPitch);

    // Groups of a dump. In a dump of hexadecimal groups (od -t x2, a hex viewer) the engine
    // reads the "f" of a serif monospaced font as a pound sign and a "0" as an "O" ("6£62",
    // "Oa3b"), where nothing in the group alone tells it is a number. The line does: after an
    // offset, `words` (one line, in order; empty ones are left out) that are all groups of one
    // length, most of them read as small hexadecimal digits, one with letters at least; a
    // group of that length but for such a letter has its digits.
    // Guard: a price ("£12"), a name ("Oslo") or a word among the groups keeps the line as
    // it stands.
    static void hexGroupsFromLine(QStringList& words);

    // Hexadecimal digits. The engine reads the "1" and "0" of small monospaced hashes as "l"
    // and "O" ("3822daal", "O02cbf5"), and the zero of a hexadecimal literal as an "O"
    // ("Oxff00"): `text` with those words given their digits.
    // Guard: only a word that is a hexadecimal number in shape changes, and only its "l" and
    // "O" (see the two below).
    static QString withHexDigits(const QString& text);
    // A hash or an address but for an "l" or "O": six characters or more, digits (two at
    // least) and a-f mixed. Words of letters ("called", "Odd"), a run of letters as long as a
    // word, and a name with its number after it ("called12") are none.
    static bool isHexNumberButForLetters(QStringView word);
    // "Ox" (or "0x") and two hexadecimal digits or more, of either case ("Oxff00", "0xfO"):
    // "Oxford" is none.
    static bool isHexLiteralButForItsZero(QStringView word);

    // Underscores. In small monospaced text the engine parts the words of a row at an
    // underscore, taking its thin stroke below the baseline for a space ("process api",
    // "pool _workqueue release"). Where ink a row or more below the baseline fills most of the
    // blank between two of `words` (each a line of its own, boxes in `image`'s pixels), they
    // are one word again, their `confidences` the lesser.
    // Guard: ink just under the letters (a title's shadow) is no underscore; nor is a stroke
    // that curls through rows (a descender's swash), one running on under the words on either
    // side (a link's underline), nor the stroke of an underscore read at the end of the word
    // before or the start of the word after ("_a _b"), nor one that leaves a space's width of
    // the blank empty at either end (a name's own underscores the engine left out, "a __b__").
    // `inkTop` and `inkHeight` are the rows of the text's ink in `image`, `ground` its ground's grey.
    static void joinUnderscoredWords(std::vector<TextRecognizer::Line>& words, std::vector<float>& confidences,
                                     const QImage& image, int inkTop, int inkHeight, int ground);

    // Spaces in a fixed pitch. In monospaced text the engine puts a space before a bracket or
    // between two marks where there is none ("swap (m_before) ;", "std: :vector", "name [32]").
    // In a fixed pitch a space is a whole empty cell: for each of `words` (one line's, boxes
    // in `image`'s pixels, its ground in the corner), whether it goes on the word before it
    // without one, the glyphs on either side of the blank between them in cells next to each
    // other (a bracket leaning in its cell a little further).
    // Guard: only in a line whose pitch the pixels prove: a dozen glyphs or more standing apart
    // (three in five of its letters), nearly all of them in the middle of the cells of one grid
    // whose pitch fits the width and letter count of all words but one in five (a ligature, a
    // glyph the engine dropped, a box it drew short), neighbouring glyphs inside words of
    // letters a cell apart, no two words' glyphs a cell and a half apart (but beside a bracket
    // or a quote, which lean in their cells), and a space of the line a whole cell (the glyphs
    // across it two cells apart; or across a terminal's column, a whole number of cells), or,
    // in a line without one, its narrow glyphs (an i, a stop) a cell from their neighbours.
    // Proportional text ("see (below)") never holds its glyphs to such a grid: small letters of
    // much one width may ("razonador [34]"), but a space there, a third of a letter wide, puts
    // the glyphs on either side half a cell nearer than a whole cell, and a narrow glyph sits
    // nearer its neighbours. A word whose box begins inside the one before (a box the engine
    // drew over the next word) tells nothing of the pitch; boxes out of order (right-to-left
    // text) prove none. A stroke below the line's foot (an underscore the
    // engine took for a space) joins nothing here.
    static std::vector<bool> withoutSpaceBefore(const QStringList& words, const std::vector<QRect>& boxes, const QImage& image);
    // Whether the pixels prove the fixed pitch of the line of `words` (boxes in `image`'s
    // pixels, its ground in the corner), as withoutSpaceBefore tells it.
    static bool keepsAFixedPitch(const QStringList& words, const std::vector<QRect>& boxes, const QImage& image);
};
