#include "core/KRLogger.h"

#include "core/LogText.h"
#include "core/PrivateFiles.h"
#include "core/SharedInstance.h"
#include "core/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr const char* kLogFileName = "general_logs.txt";

// The shared logger while its own thread is making it: the settings it reads may have a line
// to log (a settings file that cannot be read), and that line must not ask for the logger
// again before it exists.
thread_local KRLogger* t_sharedBeingMade = nullptr;

// Set on the thread that makes the shared logger, so the instance can mark itself as the one
// being made (see t_sharedBeingMade).
thread_local bool t_makingShared = false;

SharedInstance<KRLogger>& sharedInstance()
{
    static SharedInstance<KRLogger> instance([] {
        t_makingShared = true;
        auto logger = std::make_unique<KRLogger>(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), KRLogger::bundleIdentifier());
        t_makingShared = false;
        return logger;
    });
    return instance;
}
}

KRLogger& KRLogger::shared()
{
    if (t_sharedBeingMade)
        return *t_sharedBeingMade;
    return sharedInstance().get();
}

void KRLogger::endShared()
{
    sharedInstance().end();
}

KRLogger::KRLogger(const QString& applicationSupportFolder, const QString& bundleId)
    : m_standardOutput(STDOUT_FILENO)
{
    if (t_makingShared)
        t_sharedBeingMade = this;
    setUp(applicationSupportFolder, bundleId);
    t_sharedBeingMade = nullptr;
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
    {
        QMutexLocker lock(&m_mutex);
        m_allowLoggingToFile = true;
        m_folderToSaveTo.reset();
        m_logs.clear();
        logLocked(QStringLiteral("New Session initialized"));
        logLocked(QStringLiteral("Setting up logs folder (if needed)"));
    }
    // Read without the lock: reading the settings may log.
    const bool allow = Settings::shared().flag(SettingsKey::allowDebugLogging);
    QMutexLocker lock(&m_mutex);
    logLocked(QStringLiteral("Allow logging (to file): ") + (allow ? QStringLiteral("true") : QStringLiteral("false")));
    m_allowLoggingToFile = allow;

    if (applicationSupportFolder.isEmpty())
        return;
    // The XDG data home may not exist yet on a fresh account. The XDG base-directory rules ask
    // for 0700 when it is made, and the log written below it is private whatever the umask.
    if (!PrivateFiles::makeFolders(applicationSupportFolder))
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
    // Messages carry outside text (window classes, titles, file names): one message is one line.
    return QStringLiteral("[KR][") + utcNow.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000] ")
        + LogText::oneLine(message);
}

void KRLogger::log(const QString& message)
{
    QMutexLocker lock(&m_mutex);
    logLocked(message);
}

void KRLogger::print(const QString& line)
{
    QMutexLocker lock(&m_mutex);
    printLocked(line.toUtf8() + '\n');
}

void KRLogger::printLocked(const QByteArray& line)
{
    m_standardOutput.write(line, [](qint64 count) {
        return (formatLine(QDateTime::currentDateTimeUtc(), QStringLiteral("[KRLogger] Standard output was not being read: ")
                                                                + QString::number(count) + QStringLiteral(" lines left out of it"))
                + QLatin1Char('\n'))
            .toUtf8();
    });
}

void KRLogger::logLocked(const QString& message)
{
    const QString line = formatLine(QDateTime::currentDateTimeUtc(), message);
    printLocked(line.toUtf8() + '\n');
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
        // A link in place of the log file is not followed: the lines go nowhere else.
        const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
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
