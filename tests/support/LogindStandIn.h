#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>

// Which look-ups of LogindStandIn find its session.
struct LogindStandInAnswers {
    bool byPid = true;       // GetSessionByPID finds the session
    bool bySessionId = true; // GetSession(kSessionId) finds it
    bool byAuto = true;      // GetSession("auto") finds it
};

// A stand-in for logind on a private bus: owns org.freedesktop.login1 with a Manager that
// answers GetSessionByPID/GetSession and one session object with a LockedHint property, and
// sends their signals on request. It answers method calls on a thread of its own, so a caller
// on the main thread may block on it.
class LogindStandIn {
public:
    using Answers = LogindStandInAnswers;

    static constexpr const char* kSessionId = "c7";
    static QString sessionPath() { return QStringLiteral("/org/freedesktop/login1/session/c7"); }

    explicit LogindStandIn(const QString& busAddress, Answers answers = {}, bool lockedHint = false);
    ~LogindStandIn();

    LogindStandIn(const LogindStandIn&) = delete;
    LogindStandIn& operator=(const LogindStandIn&) = delete;

    // Owns its name on the bus.
    bool isRegistered() const { return m_registered; }
    QDBusConnection connection() const;

    // The look-ups asked so far: "GetSessionByPID <pid>", "GetSession <id>".
    QStringList lookups() const;
    // The inhibitors asked for so far: "<what> <mode>".
    QStringList inhibitions() const;
    // Inhibitors handed out whose holder has not let them go.
    int heldInhibitors() const;

    void emitPrepareForSleep(bool start);
    void emitLock();
    void emitUnlock();
    // Sets LockedHint and sends PropertiesChanged with the new value, or with the property
    // only named as invalidated.
    void setLockedHint(bool locked, bool announceValue = true);

    struct State;

private:
    void send(const QString& path, const QString& interfaceName, const QString& member, const QVariantList& arguments);

    QString m_connectionName;
    std::shared_ptr<State> m_state;
    QThread m_thread;
    QObject* m_root = nullptr;
    bool m_registered = false;
};
