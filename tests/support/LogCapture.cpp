/*
 * Installs a sink on the shared logger for the object's lifetime and stores each line with its
 * fixed-width prefix cut off. The list is only touched under the mutex, so every query works on a
 * copy.
 */
#include "support/LogCapture.h"

#include "core/KRLogger.h"

LogCapture::LogCapture()
{
    KRLogger::shared().setSink([this](const QString& line) {
        // "[KR][yyyy-MM-dd HH:mm:ss +0000] " is 32 characters.
        QMutexLocker lock(&m_mutex);
        m_messages << line.mid(32);
    });
}

LogCapture::~LogCapture()
{
    // An empty sink stops calls into this object before it is destroyed.
    KRLogger::shared().setSink({});
}

QStringList LogCapture::messages() const
{
    QMutexLocker lock(&m_mutex);
    return m_messages;
}

bool LogCapture::contains(const QString& message) const
{
    return messages().contains(message);
}

int LogCapture::count(const QString& message) const
{
    return int(messages().count(message));
}

QStringList LogCapture::withPrefix(const QString& prefix) const
{
    QStringList out;
    for (const QString& m : messages()) {
        if (m.startsWith(prefix))
            out << m;
    }
    return out;
}

void LogCapture::clear()
{
    QMutexLocker lock(&m_mutex);
    m_messages.clear();
}
