/*
 * Answers text recognition with preset lines instead of reading pixels, and records each request
 * and each image it receives so callers can check them afterwards. Both recognize overloads check
 * their input first, then pass to answer. answer logs the request, runs the hook, and checks
 * cancellation and the preset failure before returning the lines. One mutex guards all of this
 * state.
 */
#include "platform/fake/FakeTextRecognizer.h"

#include <QImageReader>

TextRecognizer::Result FakeTextRecognizer::recognize(const QString& imagePath, const Request& request, QString* error)
{
    // Only whether the file can be read is checked. The image is never decoded, so a path adds
    // nothing to the images list.
    QImageReader reader(imagePath);
    if (!reader.canRead()) {
        if (error)
            *error = QStringLiteral("Cannot read the image %1: %2").arg(imagePath, reader.errorString());
        // A failed read still records the request, but it skips the hook and the cancellation
        // check.
        QMutexLocker lock(&m_mutex);
        m_requests.push_back(request);
        return std::nullopt;
    }
    return answer(request, error);
}

TextRecognizer::Result FakeTextRecognizer::recognize(const QImage& image, const Request& request, QString* error)
{
    if (image.isNull()) {
        if (error)
            *error = QStringLiteral("The image is empty");
        return std::nullopt;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_images.push_back(image);
    }
    return answer(request, error);
}

TextRecognizer::Result FakeTextRecognizer::answer(const Request& request, QString* error)
{
    // The hook is copied under the lock and called after the lock is released, so a hook that
    // blocks to hold a recognition leaves the setters and readers free.
    std::function<void()> hook;
    {
        QMutexLocker lock(&m_mutex);
        m_requests.push_back(request);
        hook = m_hook;
    }
    if (hook)
        hook();
    // As the engine does: a recognition cancelled while it ran gives nothing.
    if (isCancelled()) {
        if (error)
            *error = kCancelledError;
        return std::nullopt;
    }
    QMutexLocker lock(&m_mutex);
    if (!m_failure.isEmpty()) {
        if (error)
            *error = m_failure;
        return std::nullopt;
    }
    return m_lines;
}

void FakeTextRecognizer::setFailure(QString error)
{
    QMutexLocker lock(&m_mutex);
    m_failure = std::move(error);
}

void FakeTextRecognizer::setLines(std::vector<Line> lines)
{
    QMutexLocker lock(&m_mutex);
    m_lines = std::move(lines);
}

std::vector<QImage> FakeTextRecognizer::images() const
{
    QMutexLocker lock(&m_mutex);
    return m_images;
}

void FakeTextRecognizer::setHook(std::function<void()> hook)
{
    QMutexLocker lock(&m_mutex);
    m_hook = std::move(hook);
}

std::vector<TextRecognizer::Request> FakeTextRecognizer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}
