/*
 * Runs two dbus-daemon child processes from configuration files it generates in one temporary
 * folder. It reads each daemon's address from the daemon's standard output and exports both
 * addresses to the environment. The constructor records the earlier values of both variables
 * before anything can fail; the destructor stops the session daemon, then the system one, and
 * restores those values. A failure at any step leaves m_ready false with the reason in m_error.
 * The session daemon is started only if the system one came up.
 */
#include "support/DbusSession.h"

#include <QDir>
#include <QFile>

namespace {
constexpr int kStartTimeoutMs = 10000;
constexpr int kStopTimeoutMs = 3000;

// Tells "unset" apart from "set but empty", so restoreEnvironment can bring back either state
// exactly.
std::optional<QByteArray> environmentValue(const char* name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

void restoreEnvironment(const char* name, const std::optional<QByteArray>& value)
{
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

QByteArray configFor(const QString& socketFolder)
{
    // The socket folder goes into XML, hence the HTML escaping; with unix:dir the daemon picks its
    // own socket name inside that folder.
    return QByteArray(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=)") + socketFolder.toHtmlEscaped().toUtf8() + QByteArray(R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
}

// Sends terminate first and escalates to kill after three seconds; a process that never started
// returns at once.
void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(kStopTimeoutMs)) {
        process.kill();
        process.waitForFinished(kStopTimeoutMs);
    }
}
}

DbusSession::DbusSession()
    : m_folder(QDir::tempPath() + QStringLiteral("/quillot-dbus-XXXXXX"))
{
    // Recorded before the first early return, so the destructor restores the right values
    // whichever step failed.
    m_previousSystemAddress = environmentValue("DBUS_SYSTEM_BUS_ADDRESS");
    m_previousSessionAddress = environmentValue("DBUS_SESSION_BUS_ADDRESS");
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder: ") + m_folder.errorString();
        return;
    }
    const auto system = startDaemon(m_systemDaemon, QStringLiteral("system"));
    // The session daemon is skipped when the system one failed, which keeps the system daemon's
    // error in m_error.
    const auto session = system ? startDaemon(m_sessionDaemon, QStringLiteral("session")) : std::nullopt;
    if (!system || !session)
        return;
    m_systemAddress = *system;
    m_sessionAddress = *session;
    // Exported only after both daemons report an address, so a partial failure never points the
    // environment at a bus that is missing.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_systemAddress.toUtf8());
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_sessionAddress.toUtf8());
    m_ready = true;
}

DbusSession::~DbusSession()
{
    stop(m_sessionDaemon);
    stop(m_systemDaemon);
    restoreEnvironment("DBUS_SYSTEM_BUS_ADDRESS", m_previousSystemAddress);
    restoreEnvironment("DBUS_SESSION_BUS_ADDRESS", m_previousSessionAddress);
}

std::optional<QString> DbusSession::startDaemon(QProcess& process, const QString& name)
{
    const QString socketFolder = m_folder.filePath(name);
    const QString configPath = m_folder.filePath(name + QStringLiteral(".conf"));
    QFile config(configPath);
    // Evaluated in order: the socket folder, then opening the file, then the write. Any of them
    // failing gives the same message.
    if (!QDir().mkpath(socketFolder) || !config.open(QIODevice::WriteOnly) || config.write(configFor(socketFolder)) < 0) {
        m_error = QStringLiteral("cannot write the %1 bus configuration").arg(name);
        return std::nullopt;
    }
    // Closed before the daemon starts so that the configuration is flushed to disk when the daemon
    // reads it.
    config.close();

    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--nofork"), QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1"),
                   QStringLiteral("--config-file=") + configPath});
    if (!process.waitForStarted(kStartTimeoutMs)) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + process.errorString();
        return std::nullopt;
    }
    QByteArray line;
    // The address may arrive in several chunks, so reading goes on until a newline shows up or ten
    // seconds pass with no output.
    while (!line.contains('\n') && process.waitForReadyRead(kStartTimeoutMs))
        line += process.readAllStandardOutput();
    const QString address = QString::fromUtf8(line).trimmed();
    // Empty means the daemon printed nothing in time or exited; its stderr then carries the
    // reason, and the process is stopped before returning.
    if (address.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon (%1) printed no address: %2")
                      .arg(name, QString::fromLocal8Bit(process.readAllStandardError()));
        stop(process);
        return std::nullopt;
    }
    return address;
}
