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
// are not read again. The result is the same with or without the cache. What the engine
// reads is mended by the LetterRules.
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

private:
    Profile m_fast;
    Profile m_accurate;
    QString m_tessdataFolder;
    std::shared_ptr<RecognitionCache> m_cache;
};
