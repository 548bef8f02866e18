#pragma once

#include "platform/TextRecognizer.h"

#include <QMutex>

#include <functional>

// Recognition that reads nothing: gives the lines it was told to, for any readable image.
// A missing or unreadable file fails the way a real engine does. Safe from any thread.
class FakeTextRecognizer final : public TextRecognizer {
public:
    Result recognize(const QString& imagePath, const Request& request, QString* error) override;
    Result recognize(const QImage& image, const Request& request, QString* error) override;
    QStringList supportedLanguages() const override { return languages; }
    // Its grey, as the engine's recogniser keeps it.
    QImage compactImage(const QImage& image) const override { return image.convertToFormat(QImage::Format_Grayscale8); }
    std::optional<QStringList> recognitionLanguages(Level level, QString* error) const override
    {
        if (!languagesFailure.isEmpty()) {
            if (error)
                *error = languagesFailure;
            return std::nullopt;
        }
        return level == Level::accurate && !accurateLanguages.isEmpty() ? accurateLanguages : languages;
    }

    void setLines(std::vector<Line> lines);
    // Every recognition of a readable image fails with this error (empty: none fails).
    void setFailure(QString error);
    // Called at every recognition before it answers (to hold a recognition or count them).
    void setHook(std::function<void()> hook);
    std::vector<Request> requests() const;
    // The images given to recognize(), in order.
    std::vector<QImage> images() const;

    QStringList languages{QStringLiteral("deu"), QStringLiteral("eng")};
    // What the accurate level reads when it differs from `languages` (empty: the same).
    QStringList accurateLanguages;
    // Listing the languages fails with this error (empty: it works).
    QString languagesFailure;

private:
    Result answer(const Request& request, QString* error);

    mutable QMutex m_mutex;
    std::vector<Line> m_lines;
    QString m_failure;
    std::function<void()> m_hook;
    std::vector<Request> m_requests;
    std::vector<QImage> m_images;
};
