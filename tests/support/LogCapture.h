#pragma once

#include <QMutex>
#include <QStringList>

// Collects the messages logged while it exists (without the "[KR][time] " prefix).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();

    QStringList messages() const;
    bool contains(const QString& message) const;
    int count(const QString& message) const;
    // Messages starting with the prefix, in order.
    QStringList withPrefix(const QString& prefix) const;
    void clear();

private:
    mutable QMutex m_mutex;
    QStringList m_messages;
};
