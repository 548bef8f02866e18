#include "core/KRLogger.h"

#include "core/PrivateFiles.h"
#include "core/SharedInstance.h"
#include "core/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr const char* kLogFileName = "general_logs.txt";
}

namespace {
SharedInstance<KRLogger>& sharedInstance()
{
    static SharedInstance<KRLogger> instance([] {
        return std::make_unique<KRLogger>(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), KRLogger::bundleIdentifier());
    });
    return instance;
}
}

KRLogger& KRLogger::shared()
{
    return sharedInstance().get();
}

void KRLogger::endShared()
{
    sharedInstance().end();
}

KRLogger::KRLogger(const QString& applicationSupportFolder, const QString& bundleId)
{
    setUp(applicationSupportFolder, bundleId);
}

QString KRLogger::bundleIdentifier()
{
    return QStringLiteral("com.quillot.Quillot");
}

QString KRLogger::defaultLogFolderBase()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') + bundleIdentifier();
}

void KRLogger::setUp(const QString& applicationSupportFolder, const QString& bundleId)
{
    QMutexLocker lock(&m_mutex);
    m_allowLoggingToFile = true;
    m_folderToSaveTo.reset();
    m_logs.clear();

    logLocked(QStringLiteral("New Session initialized"));
    logLocked(QStringLiteral("Setting up logs folder (if needed)"));
    const bool allow = Settings::shared().flag(SettingsKey::allowDebugLogging);
    logLocked(QStringLiteral("Allow logging (to file): ") + (allow ? QStringLiteral("true") : QStringLiteral("false")));
    m_allowLoggingToFile = allow;

    if (applicationSupportFolder.isEmpty())
        return;
    // The XDG data home may not exist yet on a fresh account; it is the system's folder, so it
    // is made here the way the system would have it.
    if (!QDir().mkpath(applicationSupportFolder))
        return;
    if (bundleId.isEmpty()) {
        logLocked(QStringLiteral("Bundle identifier not found, can't create logs path folder"));
        return;
    }
    const QString path = applicationSupportFolder + QLatin1Char('/') + bundleId;
    logLocked(QStringLiteral("Checking path: ") + path);
    if (QFileInfo::exists(path)) {
        logLocked(QStringLiteral("Path for directory exists already at: ") + path);
    } else {
        logLocked(QStringLiteral("Pat does not exist, create at: ") + path);
        QString error;
        if (!PrivateFiles::makeFolders(path, &error)) {
            logLocked(QStringLiteral("Thrown error ") + error);
            return;
        }
        logLocked(QStringLiteral("Directory created at: ") + path);
    }
    m_folderToSaveTo = path;
}

QString KRLogger::formatLine(const QDateTime& utcNow, const QString& message)
{
    return QStringLiteral("[KR][") + utcNow.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000] ")
        + message;
}

void KRLogger::log(const QString& message)
{
    QMutexLocker lock(&m_mutex);
    logLocked(message);
}

void KRLogger::logLocked(const QString& message)
{
    const QString line = formatLine(QDateTime::currentDateTimeUtc(), message);
    const QByteArray out = line.toUtf8() + '\n';
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fflush(stdout);
    if (m_sink)
        m_sink(line);

    if (!m_allowLoggingToFile)
        return;
    m_logs.append(line + QLatin1Char('\n'));
    if (!m_folderToSaveTo) {
        if (m_logs.size() > kMaxPendingLines)
            m_logs.remove(0, m_logs.size() - kMaxPendingLines);
        return;
    }

    const QString filePath = *m_folderToSaveTo + QLatin1Char('/') + QLatin1String(kLogFileName);
    if (!QFileInfo::exists(filePath))
        PrivateFiles::writeAtomically(filePath, QByteArrayLiteral("Initializing log file"));
    const QByteArray native = QFile::encodeName(filePath);
    for (const QString& entry : std::as_const(m_logs)) {
        const QByteArray bytes = entry.toUtf8();
        const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd < 0)
            continue;
        const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
        (void)written;
        ::close(fd);
    }
    m_logs.clear();
}

std::optional<QString> KRLogger::folderToSaveTo() const
{
    QMutexLocker lock(&m_mutex);
    return m_folderToSaveTo;
}

int KRLogger::pendingLineCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_logs.size());
}

bool KRLogger::allowLoggingToFile() const
{
    QMutexLocker lock(&m_mutex);
    return m_allowLoggingToFile;
}

void KRLogger::setSink(Sink sink)
{
    QMutexLocker lock(&m_mutex);
    m_sink = std::move(sink);
}
