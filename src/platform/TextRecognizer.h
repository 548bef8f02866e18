#pragma once

#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>
#include <vector>

// On-device text recognition of a screenshot, line by line.
class TextRecognizer {
public:
    enum class Level { fast, accurate };

    struct Request {
        Level level = Level::fast;
        // "auto" or one installed language code ("eng", "deu", ...).
        QString language = QStringLiteral("auto");
        // Set for recognitions nobody waits for: they may be scheduled to disturb the user less.
        bool prefersBackgroundProcessing = false;
    };

    struct Line {
        // The line's best reading.
        QString text;
        // The line's box as fractions of the image's width and height, origin at the image's
        // lower-left corner; none when the engine could not place the line.
        std::optional<QRectF> boundingBox;
    };

    // The lines in result order (top to bottom, region by region); empty when the image holds
    // no text. None when the image cannot be read or the engine cannot run, with `error` set.
    using Result = std::optional<std::vector<Line>>;

    virtual ~TextRecognizer() = default;

    // For the end of the process: recognitions under way stop as soon as they can and give
    // none, and every later one gives none at once. A stopped recognition is no verdict on
    // its image, so its caller must keep whatever it would have removed after reading it.
    void cancel() { m_isCancelled = true; }
    bool isCancelled() const { return m_isCancelled; }
    static inline const QString kCancelledError = QStringLiteral("Text recognition was stopped: the application is quitting");

    // Safe to call from several threads at once.
    virtual Result recognize(const QString& imagePath, const Request& request, QString* error) = 0;
    virtual Result recognize(const QImage& image, const Request& request, QString* error) = 0;

    // What of `image` to hold for a recognition that runs later: the smallest image that any
    // recognize() reads exactly as it reads `image` (the recogniser's own grey, say).
    virtual QImage compactImage(const QImage& image) const { return image; }

    // Language codes that can be asked for, sorted; never includes "auto".
    virtual QStringList supportedLanguages() const = 0;
    // The languages a level can read, sorted, without "auto": only those whose model is
    // installed. None, with `error` set, when the installed models cannot be listed.
    virtual std::optional<QStringList> recognitionLanguages(Level level, QString* error) const
    {
        (void)level;
        (void)error;
        return supportedLanguages();
    }

private:
    std::atomic<bool> m_isCancelled{false};
};
