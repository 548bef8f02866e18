#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// Two private dbus-daemon instances, one standing for the system bus and one for the session
// bus, for the life of the object. DBUS_SYSTEM_BUS_ADDRESS and DBUS_SESSION_BUS_ADDRESS point
// at them meanwhile (restored afterwards), so QDBusConnection::systemBus()/sessionBus() opened
// later in the process reach them. Both buses let anyone own any name and send anything, and
// activate no service.
class DbusSession {
public:
    DbusSession();
    ~DbusSession();

    DbusSession(const DbusSession&) = delete;
    DbusSession& operator=(const DbusSession&) = delete;

    // Both daemons run; otherwise errorText() says why.
    bool isReady() const { return m_ready; }
    QString errorText() const { return m_error; }

    QString systemBusAddress() const { return m_systemAddress; }
    QString sessionBusAddress() const { return m_sessionAddress; }

private:
    // Starts one daemon and yields its address.
    std::optional<QString> startDaemon(QProcess& process, const QString& name);

    QTemporaryDir m_folder;
    QProcess m_systemDaemon;
    QProcess m_sessionDaemon;
    QString m_systemAddress;
    QString m_sessionAddress;
    bool m_ready = false;
    QString m_error;
    std::optional<QByteArray> m_previousSystemAddress;
    std::optional<QByteArray> m_previousSessionAddress;
};
