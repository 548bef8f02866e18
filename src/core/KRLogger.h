#pragma once

#include "core/NonBlockingOutput.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The one logging path: every line goes to standard output and, when "allowDebugLogging" was
// on at creation, is appended to general_logs.txt in the application's data folder.
// Callable from any thread; lines reach the file whole and in the order they were logged.
class KRLogger {
public:
    static KRLogger& shared();
    // For tests: the next shared() makes a new logger over the folders in effect then.
    static void endShared();

    void log(const QString& message);
    // A line for standard output alone, as it is (no time, no log file).
    void print(const QString& line);

    // "[KR][yyyy-MM-dd HH:mm:ss +0000] " + message, the time in UTC.
    static QString formatLine(const QDateTime& utcNow, const QString& message);

    // The application's identifier: names the log folder.
    static QString bundleIdentifier();
    // <XDG data home>/<bundle identifier>
    static QString defaultLogFolderBase();

    std::optional<QString> folderToSaveTo() const;
    bool allowLoggingToFile() const;
    // Lines waiting for a log folder.
    int pendingLineCount() const;

    // While no log folder exists, at most this many lines wait; older ones are dropped.
    static constexpr int kMaxPendingLines = 10000;

    // For tests: a logger over a given application-data folder (empty: none).
    explicit KRLogger(const QString& applicationSupportFolder, const QString& bundleId);

    // Lines also handed to this sink (tests collect log output through it).
    using Sink = std::function<void(const QString& line)>;
    void setSink(Sink sink);

private:
    void setUp(const QString& applicationSupportFolder, const QString& bundleId);
    void logLocked(const QString& message);
    void printLocked(const QByteArray& line);

    mutable QMutex m_mutex;
    bool m_allowLoggingToFile = true;
    std::optional<QString> m_folderToSaveTo;
    QStringList m_logs;
    Sink m_sink;
    // Standard output may be a pipe nobody reads: a line it cannot take is left out rather
    // than holding up the caller (a capture, a recognition) under the lock.
    NonBlockingOutput m_standardOutput;
};
