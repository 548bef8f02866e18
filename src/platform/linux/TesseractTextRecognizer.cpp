#include "platform/linux/TesseractTextRecognizer.h"

#include "platform/linux/GreyImage.h"
#include "platform/linux/LetterRules.h"
#include "platform/linux/RecognitionCache.h"
#include "platform/linux/ScreenRegion.h"
#include "platform/linux/SerialOpenMP.h"
#include "platform/linux/TextPiece.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <climits>
#include <functional>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {
struct EngineDeleter {
    void operator()(tesseract::TessBaseAPI* api) const
    {
        api->End();
        delete api;
    }
};
using Engine = std::unique_ptr<tesseract::TessBaseAPI, EngineDeleter>;

// The calling thread's engine and what it was started with.
struct ThreadEngine {
    Engine api;
    std::string folder;
    std::string languages;
};
thread_local ThreadEngine t_engine;

tesseract::TessBaseAPI* engineFor(const QString& folder, const QString& languages, QString* error)
{
    ThreadEngine& e = t_engine;
    // The library's LSTM asks for a fixed team of threads whose spinning costs 2.5-4x the CPU time.
    if (!SerialOpenMP::isKeptOnThisThread())
        SerialOpenMP::keepOnThisThread();
    const std::string wantedFolder = QFile::encodeName(folder).toStdString();
    const std::string wantedLanguages = languages.toStdString();
    if (e.api && e.folder == wantedFolder && e.languages == wantedLanguages)
        return e.api.get();
    if (!e.api)
        e.api.reset(new tesseract::TessBaseAPI());
    else
        e.api->End();
    e.folder.clear();
    e.languages.clear();
    if (e.api->Init(wantedFolder.c_str(), wantedLanguages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
        if (error)
            *error = QStringLiteral("Cannot load the text recognition models \"%1\" from %2").arg(languages, folder);
        return nullptr;
    }
    // Its diagnostics ("Estimating resolution as ...") would flood standard output.
    e.api->SetVariable("debug_file", "/dev/null");
    // Whether a line is set in a fixed pitch shapes none of the words the network reads, and
    // the test cost a percent of the time of every line.
    e.api->SetVariable("textord_disable_pitch_test", "1");
    e.folder = wantedFolder;
    e.languages = wantedLanguages;
    return e.api.get();
}

}

namespace {
struct TextDeleter {
    void operator()(char* text) const { delete[] text; }
};

// Stray marks are read with less confidence than this; words read as badly are longer.
constexpr float kMinStrayConfidence = 40.0f;

// Rows of text lower than this are read enlarged to this height of ink (the 14 px rows of a
// 10-point terminal at 107 %): at their own size the engine misread the letters of small
// columns ("246" for "24G", "fpesrc" for "fpcsrc"). Each step higher makes the engine's network
// run longer on every line.
constexpr int kRowReadHeight = 15;
// Rows two pixels or more lower than that are read at least at this: at 115 % the engine still
// misread the last letters of 13 px terminal rows ("fpcsre").
constexpr int kMinShortRowScalePercent = 123;
// Rows no higher than this (a window manager's title) are read at the second: at 175 % the
// engine still ran words together ("du-sh" for "du -sh") and gave "ls -l" as "Is -I".
constexpr int kMaxSmallRowHeight = 10;
constexpr int kSmallRowScalePercent = 190;

// Blank rows above and below the ink of a row read as one line. The engine scales a line, from
// where it expects ascenders and descenders and 4 px beyond, to its own fixed height, cut
// short by the image's edges: with a piece's margin of 8 px small monospaced letters came out
// wrong ("perl5" as "per15", "11M" as "1M"); 5 px cut the line shorter than 7 and made every
// line longer for the network, for no better reading.
constexpr int kRowMargin = 7;
// The width of the blank gaps between the words of a row, as a share of its height.
constexpr int kRowGapPercent = 80;
// Ink pixels of the smallest run of a row's columns read: a lone hyphen or dot has more.
constexpr int kMinSegmentInk = 3;

// Asked by the engine between words: a large block can take seconds, too long for a quit to wait.
bool stopsReading(void* recognizer, int /*words*/)
{
    return static_cast<const TextRecognizer*>(recognizer)->isCancelled();
}

using Glyph = LetterRules::Glyph;
using WordGlyphs = LetterRules::WordGlyphs;

// The words of the line the engine's iterator `it` is at, glyph by glyph.
std::vector<WordGlyphs> lineGlyphs(const tesseract::ResultIterator& it, bool withChoices)
{
    std::vector<WordGlyphs> words;
    tesseract::ResultIterator word(it);
    for (;;) {
        WordGlyphs& glyphs = words.emplace_back();
        tesseract::ResultIterator symbol(word);
        while (!symbol.Empty(tesseract::RIL_SYMBOL)) {
            const std::unique_ptr<char[], TextDeleter> raw(symbol.GetUTF8Text(tesseract::RIL_SYMBOL));
            Glyph glyph{raw ? QString::fromUtf8(raw.get()) : QString(), {}, {}};
            int left = 0, top = 0, right = 0, bottom = 0;
            if (symbol.BoundingBox(tesseract::RIL_SYMBOL, &left, &top, &right, &bottom))
                glyph.box = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
            if (withChoices) {
                tesseract::ChoiceIterator choice(symbol);
                do {
                    if (const char* text = choice.GetUTF8Text())
                        glyph.choices << QString::fromUtf8(text);
                } while (choice.Next());
            }
            glyphs.push_back(std::move(glyph));
            if (symbol.IsAtFinalElement(tesseract::RIL_WORD, tesseract::RIL_SYMBOL) || !symbol.Next(tesseract::RIL_SYMBOL))
                break;
        }
        if (word.IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) || !word.Next(tesseract::RIL_WORD))
            break;
    }
    return words;
}

// The words of the line the engine's iterator `it` is at: their boxes, in the pixels it read,
// and how sure the engine is of each (0-100).
struct EngineWord {
    QRect box;
    float confidence = 0.0f;
    // Which of the engine's words of the line it is (or is a part of).
    size_t index = 0;
};
std::vector<EngineWord> engineWordsOf(const tesseract::ResultIterator& it)
{
    std::vector<EngineWord> words;
    tesseract::ResultIterator word(it);
    for (;;) {
        int left = 0, top = 0, right = 0, bottom = 0;
        const bool hasBox = word.BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom);
        words.push_back({hasBox ? QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)) : QRect(), word.Confidence(tesseract::RIL_WORD),
                         words.size()});
        if (word.IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD) || !word.Next(tesseract::RIL_WORD))
            break;
    }
    return words;
}

// The blank columns across the ink of one line of `grey` (dark on light or light on dark, its
// ground in the corner), as runs from x to x, and how high the ink is.
struct LineBlanks {
    std::vector<std::pair<int, int>> runs;
    int inkHeight = 0;
};
LineBlanks blanksIn(const QImage& grey, const QRect& line)
{
    const QRect area = line & grey.rect();
    LineBlanks blanks;
    if (area.isEmpty())
        return blanks;
    const int ground = grey.constScanLine(0)[0];
    std::vector<bool> isInk(size_t(area.width()), false);
    int inkTop = INT_MAX, inkBottom = INT_MIN;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* values = grey.constScanLine(y);
        for (int x = area.left(); x <= area.right(); ++x) {
            if (std::abs(int(values[x]) - ground) > TextPiece::kInkContrast) {
                isInk[size_t(x - area.left())] = true;
                inkTop = std::min(inkTop, y);
                inkBottom = y;
            }
        }
    }
    if (inkTop > inkBottom)
        return blanks;
    blanks.inkHeight = inkBottom - inkTop + 1;
    int lastInk = -1;
    for (int c = 0; c < area.width(); ++c) {
        if (!isInk[size_t(c)])
            continue;
        if (lastInk >= 0 && c > lastInk + 1)
            blanks.runs.emplace_back(area.left() + lastInk + 1, area.left() + c - 1);
        lastInk = c;
    }
    return blanks;
}

// Where the engine ran words together: two neighbouring glyphs of a word (`glyphs`, boxes in
// the pixels read, `scale` times those of `blanks`; `words`, the engine's words they are the
// glyphs of) are parted across a blank wider than half as the ink is high. Only words stand
// that far apart, never the letters of one (rows read whole are cut at such blanks, see
// Reading::addRow), and the engine ran short cells spaced apart (a header of single letters)
// into one word whatever the blank's width.
// The engine's box of a glyph mostly begins where its ink does but runs on to the next glyph's,
// and now and then lies a glyph away from its ink: a blank is taken as the one before a glyph
// only where that glyph's box begins nearest to where the blank ends and is the first whose
// middle lies past the blank's.
void partWords(std::vector<WordGlyphs>& glyphs, std::vector<EngineWord>& words, const LineBlanks& blanks, double scale)
{
    // Two marks are never parted: the bars of a "||" in a fixed pitch stand a cell apart.
    const auto isLetterOrDigit = [](const LetterRules::Glyph& glyph) {
        return std::any_of(glyph.text.begin(), glyph.text.end(), [](QChar c) { return c.isLetterOrNumber(); });
    };
    if (blanks.runs.empty() || glyphs.size() != words.size())
        return;
    // The blank before each glyph, in the line's order.
    std::vector<std::vector<int>> blankBefore(glyphs.size());
    struct Start {
        double left;
        double middle;
        int* blankBefore;
    };
    std::vector<Start> starts;
    for (size_t w = 0; w < glyphs.size(); ++w) {
        blankBefore[w].assign(glyphs[w].size(), 0);
        for (size_t g = 0; g < glyphs[w].size(); ++g) {
            const QRect& box = glyphs[w][g].box;
            if (!box.isEmpty())
                starts.push_back({box.left() / scale, (box.left() + box.right() + 1) / 2.0 / scale, &blankBefore[w][g]});
        }
    }
    for (const auto& [first, last] : blanks.runs) {
        const double end = last + 1;
        const double middle = (first + last + 1) / 2.0;
        const auto nearest = std::min_element(starts.begin(), starts.end(), [&](const Start& a, const Start& b) {
            return std::abs(a.left - end) < std::abs(b.left - end);
        });
        // Where a box runs far from its glyph the two disagree, and the blank is no one's.
        const auto after = std::find_if(starts.begin(), starts.end(), [&](const Start& start) { return start.middle > middle; });
        if (nearest != starts.begin() && nearest == after && std::abs(nearest->left - end) <= blanks.inkHeight)
            *nearest->blankBefore = std::max(*nearest->blankBefore, last - first + 1);
    }
    std::vector<WordGlyphs> partedGlyphs;
    std::vector<EngineWord> partedWords;
    for (size_t w = 0; w < glyphs.size(); ++w) {
        WordGlyphs& word = glyphs[w];
        size_t from = 0;
        for (size_t g = 0; g <= word.size(); ++g) {
            const bool parts = g < word.size() && g > from && 2 * blankBefore[w][g] > blanks.inkHeight
                && (isLetterOrDigit(word[g - 1]) || isLetterOrDigit(word[g]));
            if (g < word.size() && !parts)
                continue;
            if (from == 0 && g == word.size()) {
                partedGlyphs.push_back(std::move(word));
                partedWords.push_back(words[w]);
                break;
            }
            EngineWord part{QRect(), words[w].confidence, words[w].index};
            for (size_t i = from; i < g; ++i)
                part.box |= word[i].box;
            partedGlyphs.emplace_back(std::make_move_iterator(word.begin() + qsizetype(from)),
                                      std::make_move_iterator(word.begin() + qsizetype(g)));
            partedWords.push_back(part);
            from = g;
        }
    }
    glyphs = std::move(partedGlyphs);
    words = std::move(partedWords);
}

// An image read with some of its blank gaps made wider than they were: the text as it lay,
// and where each x of the image read lies in it. The cells of a fixed pitch are measured there.
struct UnwidenedRow {
    QImage grey;
    std::function<double(double)> toGreyX;
};

// Reads one grey image; boxes in its own pixels (origin top left), before any enlargement.
// With `wordConfidences`, each word of the lines read is a line of its own and its confidence
// (0-100) is appended there. None when it failed or was cancelled.
std::optional<RecognitionCache::Lines> readImage(tesseract::TessBaseAPI& api, const QImage& grey,
                                                 const TesseractTextRecognizer::Profile& profile,
                                                 const TextRecognizer& recognizer, QString* error,
                                                 std::vector<float>* wordConfidences = nullptr, bool fixesCase = false,
                                                 const UnwidenedRow* unwidened = nullptr)
{
    if (recognizer.isCancelled()) {
        if (error)
            *error = TextRecognizer::kCancelledError;
        return std::nullopt;
    }
    const double scale = profile.scalePercent / 100.0;
    const QImage input = profile.scalePercent == 100
        ? grey
        : grey.scaled(qRound(grey.width() * scale), qRound(grey.height() * scale), Qt::IgnoreAspectRatio,
                      Qt::SmoothTransformation);
    api.SetPageSegMode(profile.pageSegMode);
    api.SetVariable("tessedit_do_invert", profile.retriesInverted ? "1" : "0");
    // The engine's other choices for each letter are kept only where the case is checked.
    api.SetVariable("lstm_choice_mode", fixesCase ? "2" : "0");
    api.SetImage(input.constBits(), input.width(), input.height(), 1, int(input.bytesPerLine()));
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &stopsReading;
    monitor.cancel_this = const_cast<TextRecognizer*>(&recognizer);
    if (api.Recognize(&monitor) != 0 || recognizer.isCancelled()) {
        if (error)
            *error = recognizer.isCancelled() ? TextRecognizer::kCancelledError : QStringLiteral("Text recognition failed");
        api.Clear();
        return std::nullopt;
    }
    RecognitionCache::Lines lines;
    // A line of `text` boxed `box` in the pixels read (none: without a box), in those of `grey`.
    auto add = [&](const QString& text, const QRect& box) {
        TextRecognizer::Line line{text, std::nullopt};
        if (!box.isEmpty())
            line.boundingBox = QRectF(QPointF(box.left() / scale, box.top() / scale), QPointF((box.right() + 1) / scale, (box.bottom() + 1) / scale));
        lines.push_back(std::move(line));
    };
    // Where the spaces of a fixed pitch are told: in the pixels as they lay, enlarged as the input is.
    const QImage spacingImage = !unwidened ? input
        : profile.scalePercent == 100
        ? unwidened->grey
        : unwidened->grey.scaled(qRound(unwidened->grey.width() * scale), qRound(unwidened->grey.height() * scale),
                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    auto toSpacing = [&](QRect box) {
        if (!unwidened || box.isEmpty())
            return box;
        auto toSpacingX = [&](int x) { return qRound(unwidened->toGreyX(x / scale) * scale); };
        return QRect(QPoint(toSpacingX(box.left()), box.top()), QPoint(toSpacingX(box.right() + 1) - 1, box.bottom()));
    };
    const std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
        bool more = true;
        while (more) {
            std::vector<WordGlyphs> glyphs = lineGlyphs(*it, fixesCase);
            std::vector<EngineWord> engineWords = engineWordsOf(*it);
            int left = 0, top = 0, right = 0, bottom = 0;
            QRect lineBox;
            if (it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) {
                lineBox = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
                const QRect line(QPoint(int(left / scale), int(top / scale)),
                                 QPoint(int(std::ceil(right / scale)) - 1, int(std::ceil(bottom / scale)) - 1));
                partWords(glyphs, engineWords, blanksIn(grey, line), scale);
            }
            std::vector<QRect> wordBoxes;
            for (const EngineWord& word : engineWords)
                wordBoxes.push_back(toSpacing(word.box));
            const LetterRules::MendedLine mended
                = LetterRules::mendedLine(glyphs, wordBoxes, input, grey, scale, fixesCase, spacingImage);
            const QStringList& lineWords = mended.words;
            const std::vector<bool>& spaceless = mended.withoutSpaceBefore;
            const QString text = mended.text();
            // Stray marks are told by the words as the engine read them: parted, a header of
            // single letters read with little confidence would be taken for marks. A part of a
            // longer word is no mark, in a row's pieces either.
            QString asRead;
            std::vector<int> lettersAsRead(engineWords.empty() ? 0 : engineWords.back().index + 1, 0);
            for (qsizetype w = 0; w < lineWords.size(); ++w) {
                const bool sameWord = w > 0 && engineWords[size_t(w)].index == engineWords[size_t(w) - 1].index;
                asRead += (asRead.isEmpty() || sameWord || spaceless[size_t(w)] ? QString() : QStringLiteral(" ")) + lineWords[w];
                lettersAsRead[engineWords[size_t(w)].index] += int(std::count_if(lineWords[w].begin(), lineWords[w].end(),
                                                                                 [](QChar c) { return c.isLetterOrNumber(); }));
            }
            if (text.isEmpty() || TesseractTextRecognizer::isStrayLine(asRead, it->Confidence(tesseract::RIL_TEXTLINE))) {
                more = it->Next(tesseract::RIL_TEXTLINE);
                continue;
            }
            if (!wordConfidences) {
                add(text, lineBox);
                more = it->Next(tesseract::RIL_TEXTLINE);
                continue;
            }
            const size_t lineFirst = lines.size();
            for (qsizetype w = 0; w < lineWords.size(); ++w) {
                const QString& wordText = lineWords[w];
                if (wordText.isEmpty())
                    continue;
                const EngineWord& word = engineWords[size_t(w)];
                add(LetterRules::withHexDigits(wordText), word.box);
                wordConfidences->push_back(lettersAsRead[word.index] > 1 ? std::max(word.confidence, kMinStrayConfidence) : word.confidence);
                if (spaceless[size_t(w)] && lines.size() - lineFirst >= 2) {
                    TextRecognizer::Line& before = lines[lines.size() - 2];
                    const TextRecognizer::Line& joined = lines.back();
                    before.text = LetterRules::withHexDigits(before.text + joined.text);
                    if (before.boundingBox && joined.boundingBox)
                        before.boundingBox = before.boundingBox->united(*joined.boundingBox);
                    float& confidence = (*wordConfidences)[wordConfidences->size() - 2];
                    confidence = std::min(confidence, wordConfidences->back());
                    lines.pop_back();
                    wordConfidences->pop_back();
                }
            }
            more = it->Next(tesseract::RIL_TEXTLINE);
        }
    }
    api.Clear();
    return lines;
}

// The ink of one column of a piece read in a row: how many pixels, from which row to which (in
// the region).
struct ColumnInk {
    int count = 0;
    int first = INT_MAX;
    int last = INT_MIN;
};

// The sides of boxes among the columns of a row's pieces (`columnInk` per piece): thin upright
// strokes, blank on either side, half as long again as the text of the
// row is high (the side of a field or of a segmented control beside its captions, too short to
// be painted over as a rule). Kept, they made the row as high as the box, read at a size too
// small for its text, and came back as letters ("Qi Qs a4" for "Q1 Q3 Q4"). A bar or a letter
// of the text (a "|" between words, an "l") is no longer than the text is high. Per piece, its
// columns that are such a side; empty where it has none.
// The bars of a "||" in code reach a few pixels past every other glyph of their line: the row
// made as high as they are was read at a smaller size, its words misread ("4f" for "if",
// "nuzL" for "NULL"). Where the row holds such bars, `rowsWithoutBars` gets the rows of its other
// ink, and the bars, kept, are cut to them.
struct BoxSides {
    std::vector<std::vector<bool>> sides;
    std::optional<std::pair<int, int>> rowsWithoutBars;
};
BoxSides boxSides(const std::vector<const TextPiece*>& row, const std::vector<std::vector<ColumnInk>>& columnInk)
{
    // A bar reaches this far past the rest of its line at both ends.
    constexpr int kMinBarOverhang = 2;
    // As wide as the side of a box is drawn, and long enough to reach past a line of text.
    constexpr int kMaxSideWidth = 3;
    constexpr int kMinSideLength = 10;
    auto isSolid = [](const ColumnInk& column) {
        const int length = column.last - column.first + 1;
        return column.count > 0 && length >= kMinSideLength && column.count + 1 >= length;
    };
    // Runs of solid columns, thin and with blank columns beside them.
    struct Stroke {
        size_t piece;
        int first;
        int last;
        int top;
        int bottom;
    };
    std::vector<Stroke> strokes;
    std::vector<std::vector<bool>> inStroke(row.size());
    for (size_t i = 0; i < row.size(); ++i) {
        const std::vector<ColumnInk>& columns = columnInk[i];
        const int width = int(columns.size());
        for (int c = 0; c < width;) {
            if (!isSolid(columns[size_t(c)])) {
                ++c;
                continue;
            }
            Stroke stroke{i, c, c, INT_MAX, INT_MIN};
            while (stroke.last + 1 < width && isSolid(columns[size_t(stroke.last + 1)]))
                ++stroke.last;
            c = stroke.last + 1;
            const bool blankBefore = stroke.first == 0 || columns[size_t(stroke.first - 1)].count == 0;
            const bool blankAfter = stroke.last + 1 == width || columns[size_t(stroke.last + 1)].count == 0;
            if (stroke.last - stroke.first + 1 > kMaxSideWidth || !blankBefore || !blankAfter)
                continue;
            for (int s = stroke.first; s <= stroke.last; ++s) {
                stroke.top = std::min(stroke.top, columns[size_t(s)].first);
                stroke.bottom = std::max(stroke.bottom, columns[size_t(s)].last);
            }
            strokes.push_back(stroke);
            inStroke[i].resize(size_t(width), false);
            std::fill(inStroke[i].begin() + stroke.first, inStroke[i].begin() + stroke.last + 1, true);
        }
    }
    BoxSides found;
    std::vector<std::vector<bool>>& sides = found.sides;
    sides.resize(row.size());
    if (strokes.empty())
        return found;
    int textTop = INT_MAX, textBottom = INT_MIN;
    for (size_t i = 0; i < row.size(); ++i) {
        for (size_t c = 0; c < columnInk[i].size(); ++c) {
            if (columnInk[i][c].count > 0 && (inStroke[i].empty() || !inStroke[i][c])) {
                textTop = std::min(textTop, columnInk[i][c].first);
                textBottom = std::max(textBottom, columnInk[i][c].last);
            }
        }
    }
    if (textTop > textBottom)
        return found;
    const int textHeight = textBottom - textTop + 1;
    // The two bars of a "||", as the pieces keep them: as long as each other, nearer than the
    // text is high, nothing between them.
    auto isBarPair = [&](const Stroke& a, const Stroke& b) {
        if (a.piece != b.piece || b.first - a.last - 1 >= textHeight || std::abs(a.top - b.top) > 1
            || std::abs(a.bottom - b.bottom) > 1)
            return false;
        const std::vector<ColumnInk>& columns = columnInk[a.piece];
        return std::all_of(columns.begin() + a.last + 1, columns.begin() + b.first,
                           [](const ColumnInk& column) { return column.count == 0; });
    };
    bool hasBars = false;
    int keptTop = textTop, keptBottom = textBottom;
    for (size_t s = 0; s < strokes.size(); ++s) {
        const Stroke& stroke = strokes[s];
        const bool isBar = (s > 0 && isBarPair(strokes[s - 1], stroke)) || (s + 1 < strokes.size() && isBarPair(stroke, strokes[s + 1]));
        if (isBar || 2 * (stroke.bottom - stroke.top + 1) < 3 * textHeight) {
            if (stroke.top + kMinBarOverhang <= textTop && stroke.bottom >= textBottom + kMinBarOverhang) {
                hasBars = true;
            } else {
                keptTop = std::min(keptTop, stroke.top);
                keptBottom = std::max(keptBottom, stroke.bottom);
            }
            continue;
        }
        sides[stroke.piece].resize(columnInk[stroke.piece].size(), false);
        std::fill(sides[stroke.piece].begin() + stroke.first, sides[stroke.piece].begin() + stroke.last + 1, true);
    }
    if (hasBars)
        found.rowsWithoutBars = std::pair(keptTop, keptBottom);
    return found;
}

// One area of a screenshot to read, and how.
struct Reading {
    tesseract::TessBaseAPI& api;
    const TextRecognizer& recognizer;
    const TesseractTextRecognizer::Profile& profile;
    RecognitionCache* cache;
    // What besides the pixels decides the lines read.
    QByteArray settings;
    std::vector<TextRecognizer::Line>& lines;

    // How a piece of text is best read: a line as a line (cheaper, no layout analysis);
    // anything higher as a block, and when that gave nothing and it may still be one line, as a
    // line again (block segmentation drops a lone short word).
    enum class Shape { block, line, blockOrLine };

    // Reads `grey`, which lies at `origin` in the screenshot, from the cache when it can, and
    // appends its lines with boxes in the screenshot's pixels.
    // `mayBeInverted`: its text may be lighter than its ground, whatever the profile says;
    // `isSmall`: small text on a fill, read at least at twice its size and its letters' case
    // checked against their shapes.
    bool add(const QImage& grey, QPoint origin, Shape shape, QString* error, bool mayBeInverted = false, bool isSmall = false)
    {
        std::optional<RecognitionCache::Lines> read;
        RecognitionCache::Key key;
        if (cache) {
            key = RecognitionCache::keyFor(grey, settings + char('0' + int(shape)) + (isSmall ? "\nsmall" : ""));
            read = cache->find(key);
        }
        if (!read) {
            TesseractTextRecognizer::Profile asBlock = profile;
            asBlock.retriesInverted = profile.retriesInverted || mayBeInverted;
            if (isSmall)
                asBlock.scalePercent = std::max(asBlock.scalePercent, 200);
            TesseractTextRecognizer::Profile asLine = asBlock;
            asLine.pageSegMode = tesseract::PSM_SINGLE_LINE;
            read = readImage(api, grey, shape == Shape::line ? asLine : asBlock, recognizer, error, nullptr, isSmall);
            if (read && read->empty() && shape == Shape::blockOrLine && profile.pageSegMode != tesseract::PSM_SINGLE_LINE)
                read = readImage(api, grey, asLine, recognizer, error, nullptr, isSmall);
            if (!read)
                return false;
            if (cache)
                cache->insert(key, *read);
        }
        for (TextRecognizer::Line& line : *read) {
            if (line.boundingBox)
                line.boundingBox = line.boundingBox->translated(origin);
            lines.push_back(std::move(line));
        }
        return true;
    }
    // Reads the pieces of one band that are each a plain line (the columns of a table row, a
    // label and its value) as one line, every blank gap wider than half the line's height made
    // `gap` wide, between the pieces and inside them: a lone short column ("0", "S") read on
    // its own has no neighbours to tell its size and shape by, the engine reads a wide gap as
    // dashes ("2024 _— 16 Mar"), and one reading of the row costs less than one of each piece.
    // Gaps that wide lie between words, never between letters; the narrowest of them, the one
    // cell between the words of a monospaced font, are widened: read at their width, the engine
    // joined a lone letter to the word before ("0 I" as "OI", "9400 S" as "9400S").
    // The words read go back to the pieces they lie on, one line each, boxes in the
    // screenshot's pixels. All pieces have the same margin grey.
    bool addRow(const std::vector<const TextPiece*>& row, QPoint regionOrigin, QString* error)
    {
        const int ground = row.front()->image.constScanLine(0)[0];
        std::vector<std::vector<ColumnInk>> columnInk(row.size());
        for (size_t i = 0; i < row.size(); ++i) {
            const TextPiece& piece = *row[i];
            const QRect& b = piece.bounds;
            columnInk[i].resize(size_t(b.width()));
            for (int y = 0; y < b.height(); ++y) {
                const uchar* values = piece.image.constScanLine(TextPiece::kMargin + y) + TextPiece::kMargin;
                for (int c = 0; c < b.width(); ++c) {
                    if (std::abs(int(values[c]) - ground) > TextPiece::kInkContrast) {
                        ColumnInk& column = columnInk[i][size_t(c)];
                        ++column.count;
                        column.first = std::min(column.first, b.top() + y);
                        column.last = b.top() + y;
                    }
                }
            }
        }
        // The sides of boxes are left out, and the row is as high as the rest.
        const BoxSides strokes = boxSides(row, columnInk);
        const std::vector<std::vector<bool>>& sides = strokes.sides;
        int top = INT_MAX, bottom = INT_MIN;
        for (size_t i = 0; i < row.size(); ++i) {
            if (sides[i].empty()) {
                top = std::min(top, row[i]->bounds.top());
                bottom = std::max(bottom, row[i]->bounds.bottom());
                continue;
            }
            for (size_t c = 0; c < columnInk[i].size(); ++c) {
                if (!sides[i][c] && columnInk[i][c].count > 0) {
                    top = std::min(top, columnInk[i][c].first);
                    bottom = std::max(bottom, columnInk[i][c].last);
                }
            }
        }
        if (strokes.rowsWithoutBars) {
            top = std::max(top, strokes.rowsWithoutBars->first);
            bottom = std::min(bottom, strokes.rowsWithoutBars->second);
        }
        const int height = bottom - top + 1;
        const int gap = height * kRowGapPercent / 100;
        // Runs of the pieces' columns kept whole, in order; `joinedLeft` where each begins in
        // the joined image, `left` in the region.
        struct Segment {
            size_t piece;
            int left;
            int width;
            int joinedLeft;
        };
        std::vector<Segment> segments;
        int x = TextPiece::kMargin;
        for (size_t i = 0; i < row.size(); ++i) {
            const TextPiece& piece = *row[i];
            const QRect& b = piece.bounds;
            std::vector<int> inkPerColumn(size_t(b.width()), 0);
            for (int c = 0; c < b.width(); ++c)
                inkPerColumn[size_t(c)] = !sides[i].empty() && sides[i][size_t(c)] ? 0 : columnInk[i][size_t(c)].count;
            // From the first ink column to the last: a piece cut beside a fill keeps the blank
            // columns up to it, which kept whole are a gap the engine reads as a dash.
            int from = -1;
            int last = -1;
            for (int c = 0; c <= b.width(); ++c) {
                if (c < b.width() && inkPerColumn[size_t(c)] == 0)
                    continue;
                if (from >= 0 && (c == b.width() || c - last - 1 > height / 2)) {
                    // A speck set apart from the text (the corner of a tab's outline) is no
                    // glyph; kept, it was read as a comma ("Accounts, Sync").
                    if (std::accumulate(inkPerColumn.begin() + from, inkPerColumn.begin() + last + 1, 0) >= kMinSegmentInk) {
                        if (!segments.empty())
                            x += gap;
                        segments.push_back({i, b.left() + from, last + 1 - from, x});
                        x += last + 1 - from;
                    }
                    from = -1;
                }
                if (c < b.width()) {
                    if (from < 0)
                        from = c;
                    last = c;
                }
            }
        }
        // Specks alone (a dotted rule): nothing to read.
        if (segments.empty())
            return true;
        QImage joined(x + TextPiece::kMargin, height + 2 * kRowMargin, QImage::Format_Grayscale8);
        joined.fill(uint(ground));
        for (const Segment& segment : segments) {
            const TextPiece& piece = *row[segment.piece];
            const QRect& b = piece.bounds;
            for (int y = std::max(0, top - b.top()); y < b.height() && b.top() + y <= bottom; ++y) {
                uchar* target = joined.scanLine(kRowMargin + b.top() - top + y) + segment.joinedLeft;
                std::copy_n(piece.image.constScanLine(TextPiece::kMargin + y) + TextPiece::kMargin + segment.left - b.left(),
                            segment.width, target);
                const std::vector<bool>& pieceSides = sides[segment.piece];
                for (int c = 0; c < segment.width && !pieceSides.empty(); ++c) {
                    if (pieceSides[size_t(segment.left - b.left() + c)])
                        target[c] = uchar(ground);
                }
            }
        }
        // The segment an x of the joined image lies in or after (the nearer in a gap).
        auto segmentAt = [&](double joinedX) {
            size_t s = 0;
            while (s + 1 < segments.size() && joinedX >= segments[s + 1].joinedLeft - gap / 2.0)
                ++s;
            return s;
        };
        auto toRegion = [&](double joinedX) {
            const Segment& segment = segments[segmentAt(joinedX)];
            return segment.left + std::clamp(joinedX - segment.joinedLeft, 0.0, double(segment.width));
        };

        std::optional<RecognitionCache::Lines> pieceLines;
        RecognitionCache::Key key;
        if (cache) {
            QByteArray layout = settings + "\nrow";
            for (const Segment& segment : segments)
                layout += ' ' + QByteArray::number(qulonglong(segment.piece)) + ':' + QByteArray::number(segment.joinedLeft);
            key = RecognitionCache::keyFor(joined, layout);
            pieceLines = cache->find(key);
        }
        if (!pieceLines) {
            TesseractTextRecognizer::Profile asLine = profile;
            asLine.pageSegMode = tesseract::PSM_SINGLE_LINE;
            const int rowScalePercent = height <= kMaxSmallRowHeight ? kSmallRowScalePercent
                : height <= kRowReadHeight - 2                         ? std::max(kMinShortRowScalePercent, kRowReadHeight * 100 / height)
                                                                      : kRowReadHeight * 100 / height;
            asLine.scalePercent = std::max(asLine.scalePercent, rowScalePercent);
            // The row as it lay, for the spaces of a fixed pitch: there a blank less than a cell
            // made a gap as wide as a space would shift the grid between the words either side.
            std::optional<UnwidenedRow> unwidened;
            if (segments.size() > 1) {
                int left = INT_MAX, right = INT_MIN;
                for (const Segment& segment : segments) {
                    left = std::min(left, segment.left);
                    right = std::max(right, segment.left + segment.width);
                }
                left -= TextPiece::kMargin;
                unwidened.emplace();
                unwidened->grey = QImage(right + TextPiece::kMargin - left, joined.height(), QImage::Format_Grayscale8);
                unwidened->grey.fill(uint(ground));
                for (const Segment& segment : segments) {
                    for (int y = 0; y < joined.height(); ++y)
                        std::copy_n(joined.constScanLine(y) + segment.joinedLeft, segment.width,
                                    unwidened->grey.scanLine(y) + segment.left - left);
                }
                unwidened->toGreyX = [&toRegion, left](double joinedX) { return toRegion(joinedX) - left; };
            }
            std::vector<float> confidences;
            std::optional<RecognitionCache::Lines> words = readImage(api, joined, asLine, recognizer, error, &confidences,
                                                                     false, unwidened ? &*unwidened : nullptr);
            if (!words)
                return false;
            LetterRules::joinUnderscoredWords(*words, confidences, joined, kRowMargin, height, ground);
            pieceLines.emplace(row.size());
            std::vector<QStringList> texts(row.size());
            std::vector<float> confidenceSums(row.size(), 0.0f);
            for (size_t w = 0; w < words->size(); ++w) {
                const TextRecognizer::Line& word = (*words)[w];
                if (!word.boundingBox)
                    continue;
                const size_t i = segments[segmentAt(word.boundingBox->center().x())].piece;
                const QRectF& box = *word.boundingBox;
                texts[i] << word.text;
                confidenceSums[i] += confidences[w];
                TextRecognizer::Line& line = (*pieceLines)[i];
                line.boundingBox = line.boundingBox ? line.boundingBox->united(box) : box;
            }
            // Stray marks beside text (an icon before a title) are left out as a line of their own would be.
            for (size_t i = 0; i < row.size(); ++i) {
                const QString text = texts[i].join(QLatin1Char(' '));
                if (!text.isEmpty() && !TesseractTextRecognizer::isStrayLine(text, confidenceSums[i] / float(texts[i].size())))
                    (*pieceLines)[i].text = text;
            }
            if (cache)
                cache->insert(key, *pieceLines);
        }
        for (size_t i = 0; i < row.size(); ++i) {
            TextRecognizer::Line& line = (*pieceLines)[i];
            if (line.text.isEmpty() || !line.boundingBox)
                continue;
            const QRectF box = *line.boundingBox;
            line.boundingBox = QRectF(QPointF(toRegion(box.left()), box.top() + top - kRowMargin),
                                      QPointF(toRegion(box.right()), box.bottom() + top - kRowMargin))
                                   .translated(regionOrigin);
            lines.push_back(std::move(line));
        }
        return true;
    }
};

// Lines side by side on one visual line, read from different pieces (the columns of a table, a
// label and its value, a name and the time), joined into one line in reading order, from
// `first` on. Boxes in the screenshot's pixels. `columns` holds, for each of those lines, the
// column of running text it belongs to (TextPiece::textColumns) or -1: lines of two such
// columns are never joined, and each column's lines are kept together, in order, where its
// first line was.
void joinVisualLines(std::vector<TextRecognizer::Line>& lines, size_t first, const std::vector<int>& columns)
{
    struct Part {
        QRectF box;
        QString text;
    };
    struct Joined {
        QRectF box;
        std::vector<Part> parts;
        int column = -1;
    };
    std::vector<Joined> joined;
    std::vector<TextRecognizer::Line> unboxed;
    std::vector<size_t> order;   // into joined, or ~index into unboxed
    for (size_t i = first; i < lines.size(); ++i) {
        TextRecognizer::Line& line = lines[i];
        if (!line.boundingBox) {
            order.push_back(~unboxed.size());
            unboxed.push_back(std::move(line));
            continue;
        }
        const QRectF box = *line.boundingBox;
        const int column = columns[i - first];
        Joined* into = nullptr;
        for (auto it = joined.rbegin(); it != joined.rend() && !into; ++it) {
            if (column >= 0 && it->column >= 0 && column != it->column)
                continue;
            const double overlap = std::min(it->box.bottom(), box.bottom()) - std::max(it->box.top(), box.top());
            if (overlap * 2 < std::min(it->box.height(), box.height()))
                continue;
            const bool beside = std::all_of(it->parts.begin(), it->parts.end(), [&](const Part& part) {
                return box.left() >= part.box.right() || box.right() <= part.box.left();
            });
            if (beside)
                into = &*it;
        }
        if (!into) {
            order.push_back(joined.size());
            joined.push_back({box, {{box, std::move(line.text)}}, column});
            continue;
        }
        const auto at = std::find_if(into->parts.begin(), into->parts.end(),
                                     [&](const Part& part) { return part.box.left() > box.left(); });
        into->parts.insert(at, Part{box, std::move(line.text)});
        into->box = into->box.united(box);
        into->column = std::max(into->column, column);
    }
    lines.resize(first);
    std::vector<bool> isPlaced(joined.size(), false);
    auto place = [&](size_t index) {
        QStringList texts;
        for (const Part& part : joined[index].parts)
            texts << part.text;
        lines.push_back({texts.join(QLatin1Char(' ')), joined[index].box});
        isPlaced[index] = true;
    };
    for (const size_t index : order) {
        if (index >= joined.size()) {
            lines.push_back(std::move(unboxed[~index]));
            continue;
        }
        if (isPlaced[index])
            continue;
        place(index);
        if (joined[index].column < 0)
            continue;
        for (const size_t next : order) {
            if (next < joined.size() && !isPlaced[next] && joined[next].column == joined[index].column)
                place(next);
        }
    }
}

// The pieces of a row less the icons among them (a window's icon before its title): no wider
// than two glyphs and markedly higher than the text beside them. Read with the text they would
// turn into letters; alone they are read as stray marks. A piece alone in its row has no text
// beside it to be higher than: it is read as a row, enlarged as rows are (a lone "}" of code
// read at its own size came back as a stray ",").
std::vector<const TextPiece*> withoutIcons(std::vector<const TextPiece*> row)
{
    std::vector<const TextPiece*> kept;
    for (const TextPiece* piece : row) {
        int othersHeight = 0;
        for (const TextPiece* other : row) {
            if (other != piece)
                othersHeight = std::max(othersHeight, other->bounds.height());
        }
        const QRect& b = piece->bounds;
        if (row.size() == 1 || b.width() > 2 * b.height() || 4 * b.height() <= 5 * othersHeight)
            kept.push_back(piece);
    }
    return kept;
}

// Boxes from the screenshot's pixels (origin top left) to its fractions, origin at the lower left.
std::vector<TextRecognizer::Line> inFractions(std::vector<TextRecognizer::Line> lines, QSize screenshotSize)
{
    const double w = screenshotSize.width();
    const double h = screenshotSize.height();
    for (TextRecognizer::Line& line : lines) {
        if (!line.boundingBox)
            continue;
        const QRectF box = *line.boundingBox;
        line.boundingBox = QRectF(box.left() / w, (h - box.bottom()) / h, box.width() / w, box.height() / h);
    }
    return lines;
}
}

bool TesseractTextRecognizer::isStrayLine(const QString& text, float confidence)
{
    if (confidence >= kMinStrayConfidence)
        return false;
    for (const QStringView word : QStringView(text).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (std::count_if(word.begin(), word.end(), [](QChar c) { return c.isLetterOrNumber(); }) > 1)
            return false;
    }
    return true;
}

TesseractTextRecognizer::Profile TesseractTextRecognizer::profileFor(Level level)
{
    // Each piece of a region is read as one block (or line): automatic layout analysis drops
    // short isolated lines such as window titles, and read alone short labels are neither
    // dropped nor merged with their neighbours. "accurate" reads at twice the size, which mends
    // most misreadings of 11-12 px text for about 1.6x the time.
    switch (level) {
    case Level::accurate:
        return Profile{true, true, tesseract::PSM_SINGLE_BLOCK, 200, false};
    case Level::fast:
        break;
    }
    return Profile{true, true, tesseract::PSM_SINGLE_BLOCK, 100, false};
}

TesseractTextRecognizer::TesseractTextRecognizer()
    : TesseractTextRecognizer(profileFor(Level::fast), profileFor(Level::accurate))
{
}

TesseractTextRecognizer::TesseractTextRecognizer(Profile fast, Profile accurate, QString tessdataFolder,
                                                 std::shared_ptr<RecognitionCache> cache)
    : m_fast(fast)
    , m_accurate(accurate)
    , m_tessdataFolder(tessdataFolder.isEmpty() ? defaultTessdataFolder() : std::move(tessdataFolder))
    , m_cache(std::move(cache))
{
}

std::shared_ptr<RecognitionCache> TesseractTextRecognizer::defaultCache()
{
    return std::make_shared<RecognitionCache>(20000, 8u << 20);
}

QString TesseractTextRecognizer::defaultTessdataFolder()
{
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty())
        return prefix;
    for (const char* candidate : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                                  "/usr/share/tessdata", "/usr/local/share/tessdata"}) {
        if (QFileInfo(QString::fromLatin1(candidate)).isDir())
            return QString::fromLatin1(candidate);
    }
    return QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");
}

QImage TesseractTextRecognizer::compactImage(const QImage& image) const
{
    return GreyImage::of(image);
}

QStringList TesseractTextRecognizer::supportedLanguages() const
{
    QStringList languages;
    const QFileInfoList models = QDir(m_tessdataFolder).entryInfoList({QStringLiteral("*.traineddata")}, QDir::Files);
    for (const QFileInfo& model : models) {
        const QString code = model.completeBaseName();
        // Script and orientation detection, and equations, are models but not languages.
        if (code != QLatin1String("osd") && code != QLatin1String("equ"))
            languages << code;
    }
    languages.sort();
    return languages;
}

std::optional<QStringList> TesseractTextRecognizer::recognitionLanguages(Level, QString* error) const
{
    const QFileInfo folder(m_tessdataFolder);
    if (!folder.isDir() || !folder.isReadable()) {
        if (error)
            *error = QStringLiteral("The model folder ") + m_tessdataFolder + QStringLiteral(" cannot be read");
        return std::nullopt;
    }
    return supportedLanguages();
}

QString TesseractTextRecognizer::languagesFor(const QString& language) const
{
    if (language != QLatin1String("auto"))
        return language;
    return autoLanguages(supportedLanguages(), QLocale::system());
}

QString TesseractTextRecognizer::autoLanguages(const QStringList& installed, const QLocale& locale)
{
    QStringList chosen;
    for (const QString& code : {QLocale::languageToCode(locale.language(), QLocale::ISO639Part2T),
                                QLocale::languageToCode(locale.language(), QLocale::ISO639Part2B)}) {
        if (!code.isEmpty() && installed.contains(code) && !chosen.contains(code))
            chosen << code;
    }
    const QString english = QStringLiteral("eng");
    if (!chosen.contains(english))
        chosen << english;
    return chosen.join(QLatin1Char('+'));
}

TextRecognizer::Result TesseractTextRecognizer::recognize(const QString& imagePath, const Request& request, QString* error)
{
    QImageReader reader(imagePath);
    const QImage image = reader.read();
    if (image.isNull()) {
        if (error)
            *error = QStringLiteral("Cannot read the image %1: %2").arg(imagePath, reader.errorString());
        return std::nullopt;
    }
    return recognize(image, request, error);
}

TextRecognizer::Result TesseractTextRecognizer::recognize(const QImage& image, const Request& request, QString* error)
{
    if (image.isNull()) {
        if (error)
            *error = QStringLiteral("The image is empty");
        return std::nullopt;
    }
    if (isCancelled()) {
        if (error)
            *error = kCancelledError;
        return std::nullopt;
    }
    const QString languages = languagesFor(request.language);
    // The setting comes from a file the user may edit: only installed models are loaded, so
    // no other file is ever opened as a model.
    if (request.language != QLatin1String("auto") && !supportedLanguages().contains(request.language)) {
        if (error)
            *error = QStringLiteral("The text recognition language \"%1\" is not installed").arg(request.language);
        return std::nullopt;
    }
    tesseract::TessBaseAPI* api = engineFor(m_tessdataFolder, languages, error);
    if (!api)
        return std::nullopt;

    const Profile& profile = request.level == Level::accurate ? m_accurate : m_fast;
    std::vector<Line> lines;
    const QByteArray settings = (m_tessdataFolder + QLatin1Char('\n') + languages).toUtf8() + '\n'
        + QByteArray::number(int(profile.pageSegMode)) + '\n' + QByteArray::number(profile.scalePercent)
        + (profile.perRegion ? (profile.perPiece ? "\npieces" : "\nregions") : "")
        + (profile.retriesInverted ? "\ninverted" : "");
    Reading reading{*api, *this, profile, m_cache.get(), settings, lines};
    const QImage grey = GreyImage::of(image);
    if (!profile.perRegion)
        return reading.add(grey, QPoint(0, 0), Reading::Shape::block, error) ? Result(inFractions(std::move(lines), image.size()))
                                                                              : std::nullopt;
    if (m_cache) {
        if (std::optional<std::vector<Line>> same = m_cache->findScreen(grey, settings))
            return same;
    }
    for (const ScreenRegion& region : ScreenRegion::find(grey)) {
        const size_t regionFirst = lines.size();
        if (!profile.perPiece) {
            if (!reading.add(region.image, region.bounds.topLeft(), Reading::Shape::block, error))
                return std::nullopt;
            continue;
        }
        const std::vector<TextPiece> pieces = TextPiece::cut(region.image);
        auto isPlainLine = [](const TextPiece& piece) {
            return piece.mayBeText && !piece.isMostlyInk && !piece.isOnFill && piece.bounds.height() <= TextPiece::kMaxSingleLineHeight;
        };
        // Lines of two columns of running text are read apart: side by side in one row
        // image, their baselines apart, they misread each other's words.
        const std::vector<int> textColumns = TextPiece::textColumns(pieces);
        std::vector<int> lineColumns;
        // The column of each line read since the last call, from the piece it lies on.
        auto addLineColumns = [&](const std::vector<const TextPiece*>& read) {
            while (lines.size() > regionFirst + lineColumns.size()) {
                const TextRecognizer::Line& line = lines[regionFirst + lineColumns.size()];
                const TextPiece* on = read.front();
                if (line.boundingBox) {
                    const double x = line.boundingBox->center().x() - region.bounds.left();
                    auto distance = [&](const TextPiece* piece) {
                        return std::max({0.0, piece->bounds.left() - x, x - piece->bounds.right()});
                    };
                    on = *std::min_element(read.begin(), read.end(),
                                           [&](const TextPiece* a, const TextPiece* b) { return distance(a) < distance(b); });
                }
                lineColumns.push_back(textColumns[size_t(on - pieces.data())]);
            }
        };
        std::vector<bool> isRead(pieces.size(), false);
        for (size_t p = 0; p < pieces.size(); ++p) {
            const TextPiece& piece = pieces[p];
            if (!piece.mayBeText || isRead[p])
                continue;
            if (isPlainLine(piece)) {
                // Lines side by side in one band may still be lines of their own, their
                // baselines apart (a sidebar's entries beside a form's).
                auto isBeside = [&](const TextPiece& other) {
                    const int overlap = std::min(piece.bounds.bottom(), other.bounds.bottom()) - std::max(piece.bounds.top(), other.bounds.top()) + 1;
                    return overlap * 2 >= std::min(piece.bounds.height(), other.bounds.height());
                };
                auto isOfAnotherColumn = [&](size_t q) {
                    return textColumns[p] >= 0 && textColumns[q] >= 0 && textColumns[q] != textColumns[p];
                };
                std::vector<const TextPiece*> row;
                for (size_t q = p; q < pieces.size(); ++q) {
                    if (pieces[q].band == piece.band && isPlainLine(pieces[q]) && !isRead[q] && isBeside(pieces[q])
                        && !isOfAnotherColumn(q) && pieces[q].image.constScanLine(0)[0] == piece.image.constScanLine(0)[0])
                        row.push_back(&pieces[q]);
                }
                row = withoutIcons(std::move(row));
                // An icon left out is read on its own, after or before the row.
                if (std::find(row.begin(), row.end(), &piece) != row.end()) {
                    for (const TextPiece* member : row)
                        isRead[size_t(member - pieces.data())] = true;
                    if (!reading.addRow(row, region.bounds.topLeft(), error))
                        return std::nullopt;
                    addLineColumns(row);
                    continue;
                }
            }
            const QPoint origin = region.bounds.topLeft() + piece.bounds.topLeft() - QPoint(TextPiece::kMargin, TextPiece::kMargin);
            // A caption on a fill is read as a block too, where the engine finds the line's
            // own bounds: read as a line, a short one came back without its digit ("O" or "Q"
            // for "Q2" on a selected segment).
            const bool isLine = piece.bounds.height() <= TextPiece::kMaxSingleLineHeight && !piece.isOnFill;
            const Reading::Shape shape = isLine                                        ? Reading::Shape::line
                : piece.bounds.height() <= TextPiece::kMaxLineHeight ? Reading::Shape::blockOrLine
                                                                     : Reading::Shape::block;
            if (!reading.add(piece.image, origin, shape, error, piece.isMostlyInk, piece.isOnFill))
                return std::nullopt;
            addLineColumns({&piece});
        }
        joinVisualLines(lines, regionFirst, lineColumns);
    }
    lines = inFractions(std::move(lines), image.size());
    if (m_cache)
        m_cache->keepScreen(grey, settings, lines);
    return lines;
}
