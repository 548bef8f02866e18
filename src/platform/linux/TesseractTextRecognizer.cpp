#include "platform/linux/TesseractTextRecognizer.h"

#include "platform/linux/ScreenRegion.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <omp.h>

#include <memory>
#include <string>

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
    bool isSerial = false;
};
thread_local ThreadEngine t_engine;

tesseract::TessBaseAPI* engineFor(const QString& folder, const QString& languages, QString* error)
{
    ThreadEngine& e = t_engine;
    if (!e.isSerial) {
        // Parallel regions of this thread run on this thread only. The library's LSTM asks for
        // a fixed team of threads whose spinning costs 2.5-4x the CPU time; unlike
        // OMP_THREAD_LIMIT this needs nothing from the environment at process start.
        omp_set_max_active_levels(0);
        e.isSerial = true;
    }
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
    e.folder = wantedFolder;
    e.languages = wantedLanguages;
    return e.api.get();
}

struct TextDeleter {
    void operator()(char* text) const { delete[] text; }
};

// Recognises one grey image and appends its lines, mapped back to the screenshot.
bool recognizeArea(tesseract::TessBaseAPI& api, const QImage& grey, const QRect& bounds, const QSize& screenshotSize,
                   const TesseractTextRecognizer::Profile& profile, std::vector<TextRecognizer::Line>& lines, QString* error)
{
    const double scale = profile.scalePercent / 100.0;
    const QImage input = profile.scalePercent == 100
        ? grey
        : grey.scaled(qRound(grey.width() * scale), qRound(grey.height() * scale), Qt::IgnoreAspectRatio,
                      Qt::SmoothTransformation);
    api.SetPageSegMode(profile.pageSegMode);
    api.SetImage(input.constBits(), input.width(), input.height(), 1, int(input.bytesPerLine()));
    if (api.Recognize(nullptr) != 0) {
        if (error)
            *error = QStringLiteral("Text recognition failed");
        api.Clear();
        return false;
    }
    const std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
        do {
            const std::unique_ptr<char[], TextDeleter> raw(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            const QString text = raw ? QString::fromUtf8(raw.get()).trimmed() : QString();
            if (text.isEmpty())
                continue;
            TextRecognizer::Line line{text, std::nullopt};
            int left = 0, top = 0, right = 0, bottom = 0;
            if (it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) {
                const double x0 = bounds.left() + left / scale;
                const double x1 = bounds.left() + right / scale;
                const double y0 = bounds.top() + top / scale;
                const double y1 = bounds.top() + bottom / scale;
                const double w = screenshotSize.width();
                const double h = screenshotSize.height();
                line.boundingBox = QRectF(x0 / w, (h - y1) / h, (x1 - x0) / w, (y1 - y0) / h);
            }
            lines.push_back(std::move(line));
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api.Clear();
    return true;
}
}

TesseractTextRecognizer::Profile TesseractTextRecognizer::profileFor(Level level)
{
    // Each region is read as one block: automatic layout analysis drops short isolated lines
    // such as window titles, and regions rarely hold columns side by side. "accurate" reads
    // at twice the size, which mends most misreadings of 11-12 px text for about 1.6x the time.
    switch (level) {
    case Level::accurate:
        return Profile{true, tesseract::PSM_SINGLE_BLOCK, 200};
    case Level::fast:
        break;
    }
    return Profile{true, tesseract::PSM_SINGLE_BLOCK, 100};
}

TesseractTextRecognizer::TesseractTextRecognizer()
    : TesseractTextRecognizer(profileFor(Level::fast), profileFor(Level::accurate))
{
}

TesseractTextRecognizer::TesseractTextRecognizer(Profile fast, Profile accurate, QString tessdataFolder)
    : m_fast(fast)
    , m_accurate(accurate)
    , m_tessdataFolder(tessdataFolder.isEmpty() ? defaultTessdataFolder() : std::move(tessdataFolder))
{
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
    if (profile.perRegion) {
        for (const ScreenRegion& region : ScreenRegion::find(image)) {
            if (!recognizeArea(*api, region.image, region.bounds, image.size(), profile, lines, error))
                return std::nullopt;
        }
    } else {
        const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
        if (!recognizeArea(*api, grey, grey.rect(), image.size(), profile, lines, error))
            return std::nullopt;
    }
    return lines;
}
