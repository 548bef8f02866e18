#pragma once

#include "platform/TextRecognizer.h"

#include <QImage>
#include <QLocale>
#include <QRect>
#include <QStringList>

#include <memory>
#include <vector>

#include <tesseract/publictypes.h>

// Text recognition with Tesseract 5 (LSTM engine). Each thread that recognises gets its own
// engine, made on its first recognition and kept for the thread's life, since starting an
// engine costs far more than one recognition. Within a recognition the engine runs on the
// calling thread alone: Tesseract's OpenMP helpers burn several times the CPU for a little
// wall time, which a background service cannot afford.
//
// Screenshots are read piece by piece (see TextPiece; the pieces of one band that are each a
// line are read together as one line), and what every reading gave is kept in a
// RecognitionCache: successive captures share most of their pieces, and pixels read before
// are not read again. The result is the same with or without the cache.
class RecognitionCache;

class TesseractTextRecognizer final : public TextRecognizer {
public:
    // How one level reads a screenshot.
    struct Profile {
        // Each window or pane on its own, rather than one layout analysis of the whole screen.
        bool perRegion = true;
        // Within a region, each run of text on its own (TextPiece) rather than the region whole.
        bool perPiece = true;
        tesseract::PageSegMode pageSegMode = tesseract::PSM_AUTO;
        // Enlargement before recognition, in percent; small UI text reads better larger.
        int scalePercent = 100;
        // Whether the engine reads a line it is unsure of a second time with light and dark
        // swapped. Pieces come dark-on-light already, so for them the second reading is mostly
        // spent on what is not text (icons, the remains of borders) and finds nothing.
        bool retriesInverted = true;
    };

    // The levels' profiles as measured with bench/ocr.
    static Profile profileFor(Level level);

    TesseractTextRecognizer();
    // Other profiles (for measuring), another model folder, another cache or none (every
    // piece read anew).
    TesseractTextRecognizer(Profile fast, Profile accurate, QString tessdataFolder = {},
                            std::shared_ptr<RecognitionCache> cache = defaultCache());

    // Room for the pieces of a few hundred distinct screens: some megabytes.
    static std::shared_ptr<RecognitionCache> defaultCache();

    Result recognize(const QString& imagePath, const Request& request, QString* error) override;
    Result recognize(const QImage& image, const Request& request, QString* error) override;
    QStringList supportedLanguages() const override;
    // Its grey values: all the engine and the cutting read.
    QImage compactImage(const QImage& image) const override;
    // Both levels read with the same models.
    std::optional<QStringList> recognitionLanguages(Level level, QString* error) const override;

    // Tesseract's language string for a request: the code itself, or for "auto" the installed
    // models of the user's locale followed by English (Tesseract cannot tell languages apart
    // by itself; English covers most interface text whatever the locale).
    QString languagesFor(const QString& language) const;
    static QString autoLanguages(const QStringList& installed, const QLocale& locale);

    // The folder holding the installed *.traineddata models: $TESSDATA_PREFIX when set,
    // else the first of the usual places that exists.
    static QString defaultTessdataFolder();

    // Whether a line read with `confidence` (0-100) is stray marks, left out of the text: read
    // with little confidence, each of its words at most one letter or digit (the buttons and
    // icon of a title bar read as "=) 5) x)", the end of a rule read as "_—").
    static bool isStrayLine(const QString& text, float confidence);

    // The engine reads the left edge of a glyph or of a box beside a word (an A, the side of a
    // tab) as an opening quote before it ("‘Advanced", "‘Ask before deleting"). One that no quote
    // closes further on in its line (`words`, in order) is left out.
    static void dropUnclosedOpeningQuotes(QStringList& words);

    // A letter or mark as the engine read it, and its box in the image it read.
    struct Glyph {
        QString text;
        QRect box;
        QStringList choices;   // likeliest first; only where they were kept
    };

    // The engine weighs a letter by its neighbours more than by its height, and in a sans font
    // a small letter whose capital has the same shape differs from it in height alone: "Sync"
    // came back as "sync" between tabs. So does a bar from a capital I: "- I fixed" came back
    // as "- | fixed", though the bar reaches below the baseline and the I stands on it. Against
    // the line's own heights such a letter of `words` (one line of `image`, dark on light) takes
    // the case its height tells, and a bar standing on the baseline becomes an I.
    //
    // The heights come from the rows of ink across the line: most of it lies between where the
    // small letters begin and the baseline, above that only capitals and ascenders. A letter's
    // own height comes from the ink in the middle of its box (its sides may hold the edge of a
    // taller neighbour: the stem of an l, the bar of a T); the engine's boxes are rough, and one
    // that overlaps its neighbour's or is too narrow for the letter measures nothing. A line
    // whose capitals do not stand clearly above its small letters keeps what was read.
    static void lettersFromLineHeights(std::vector<std::vector<Glyph>>& words, const QImage& image);

    // The engine, trained on typeset text, takes the upright tick of a monospaced or sans "'"
    // for a curly quote, and at the end of a word for an asterisk ("‘ocr*" for "'ocr'"), so
    // a search for a quoted name as the screen shows it found nothing. A mark of `glyphs`, read
    // from `grey` enlarged `scale` times, whose ink is one short upright stroke standing alone
    // becomes a straight quote; a curly quote leans and stays. The engine now and then gives
    // one quote twice, on the same columns ("''ocr'"): the second is left out.
    static void straightQuotesFromShapes(std::vector<Glyph>& glyphs, const QImage& grey, double scale);

    // In small monospaced text the opening of a G narrows to a pixel or two and the engine reads
    // it as a 6 ("12G" as "126" in a list of disk sizes). A 6 closes its bowl round a hole, a G
    // never does: a "6" of `glyphs`, read from `grey` enlarged `scale` times, whose ink holds no
    // hole is a "G". One too small to tell, or whose box missed its ink, stays.
    static void capitalGsFromShapes(std::vector<Glyph>& glyphs, const QImage& grey, double scale);

    // `text` with the words that are hexadecimal numbers but for an "l" or "O" (a commit
    // hash, an address: "3822daal", "O02cbf5") given the digits "1" and "0" the engine took
    // for letters. A word of hexadecimal digits alone cannot hold those letters.
    static QString withHexDigits(const QString& text);

private:
    Profile m_fast;
    Profile m_accurate;
    QString m_tessdataFolder;
    std::shared_ptr<RecognitionCache> m_cache;
};
