/*
 * Serves a fake logind on a private D-Bus connection. A Manager object and one session object
 * share a State with the owning LogindStandIn, and the test reads and changes that State under its
 * mutex. The exported objects hang under a root moved to a worker thread, so incoming calls are
 * answered there while the main thread blocks on a reply. Signals go out from the calling thread
 * through the same named connection. Inhibit records each request and hands out the write end of a
 * pipe, keeping the read end so heldInhibitors can tell whether the caller still holds it.
 */
#include "support/LogindStandIn.h"

#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QMutex>
#include <QUuid>

#include <poll.h>
#include <unistd.h>

struct LogindStandIn::State {
    mutable QMutex mutex;
    Answers answers;
    bool lockedHint = false;
    QStringList lookups;
    QStringList inhibitions;
    // Our ends of the inhibitor pipes handed out; an inhibitor is let go when its far end closes.
    QList<int> inhibitorEnds;
    ~State()
    {
        for (const int fd : inhibitorEnds)
            ::close(fd);
    }
};

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
}

class LogindManagerStandIn : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    LogindManagerStandIn(std::shared_ptr<LogindStandIn::State> state, QObject* parent)
        : QObject(parent)
        , m_state(std::move(state))
    {
    }

public slots:
    QDBusObjectPath GetSessionByPID(uint pid)
    {
        QMutexLocker lock(&m_state->mutex);
        // Each look-up is recorded before it is answered, so failed look-ups appear in lookups()
        // too.
        m_state->lookups << QStringLiteral("GetSessionByPID %1").arg(pid);
        if (m_state->answers.byPid)
            return QDBusObjectPath(LogindStandIn::sessionPath());
        // With an error reply sent through QDBusContext, the returned empty path is not delivered.
        sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"), QStringLiteral("no session"));
        return {};
    }

    QDBusObjectPath GetSession(const QString& id)
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->lookups << QStringLiteral("GetSession ") + id;
        // GetSession(kSessionId) succeeds only while bySessionId is set, and GetSession("auto")
        // only while byAuto is set. Any other id fails.
        const bool found = (id == QLatin1String(LogindStandIn::kSessionId) && m_state->answers.bySessionId)
            || (id == QLatin1String("auto") && m_state->answers.byAuto);
        if (found)
            return QDBusObjectPath(LogindStandIn::sessionPath());
        sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"), QStringLiteral("no such session"));
        return {};
    }

    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode)
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->inhibitions << QStringLiteral("%1 %2").arg(what, mode);
        Q_UNUSED(who);
        Q_UNUSED(why);
        int ends[2];
        if (::pipe(ends) != 0) {
            sendErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("no pipe"));
            return {};
        }
        m_state->inhibitorEnds << ends[0];
        // The descriptor object keeps a copy for the reply; ours closes now.
        QDBusUnixFileDescriptor handed(ends[1]);
        ::close(ends[1]);
        return handed;
    }

private:
    std::shared_ptr<LogindStandIn::State> m_state;
};

class LogindSessionStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool LockedHint READ lockedHint)
public:
    LogindSessionStandIn(std::shared_ptr<LogindStandIn::State> state, QObject* parent)
        : QObject(parent)
        , m_state(std::move(state))
    {
    }

    bool lockedHint() const
    {
        QMutexLocker lock(&m_state->mutex);
        return m_state->lockedHint;
    }

private:
    std::shared_ptr<LogindStandIn::State> m_state;
};

LogindStandIn::LogindStandIn(const QString& busAddress, Answers answers, bool lockedHint)
    : m_connectionName(QStringLiteral("logind-stand-in-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_state(std::make_shared<State>())
{
    m_state->answers = answers;
    m_state->lockedHint = lockedHint;

    m_root = new QObject();
    auto* manager = new LogindManagerStandIn(m_state, m_root);
    auto* session = new LogindSessionStandIn(m_state, m_root);
    m_root->moveToThread(&m_thread);
    // Deleting on finished destroys the root and its children when the thread ends, after quit in
    // the destructor.
    QObject::connect(&m_thread, &QThread::finished, m_root, &QObject::deleteLater);
    m_thread.start();

    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, m_connectionName);
    // Each step runs only if the previous one succeeded. The service name is claimed last, so
    // clients find it only once both objects are exported.
    m_registered = bus.isConnected()
        && bus.registerObject(kManagerPath, manager, QDBusConnection::ExportAllSlots)
        && bus.registerObject(sessionPath(), session, QDBusConnection::ExportAllProperties)
        && bus.registerService(kService);
}

LogindStandIn::~LogindStandIn()
{
    // Teardown runs in reverse: the name is released, the objects are unexported and the
    // connection is dropped before the worker thread stops.
    QDBusConnection bus = connection();
    bus.unregisterService(kService);
    bus.unregisterObject(sessionPath());
    bus.unregisterObject(kManagerPath);
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_thread.quit();
    m_thread.wait();
}

QDBusConnection LogindStandIn::connection() const
{
    return QDBusConnection(m_connectionName);
}

QStringList LogindStandIn::inhibitions() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->inhibitions;
}

int LogindStandIn::heldInhibitors() const
{
    QMutexLocker lock(&m_state->mutex);
    int held = 0;
    for (const int fd : m_state->inhibitorEnds) {
        // A zero timeout makes this a non-blocking check. A result of 0 means no event, so the
        // write end is still open somewhere. For example, with two inhibitors handed out and one
        // closed by its holder, this returns 1.
        pollfd check {fd, POLLIN, 0};
        if (::poll(&check, 1, 0) == 0)
            ++held;
    }
    return held;
}

QStringList LogindStandIn::lookups() const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->lookups;
}

void LogindStandIn::emitPrepareForSleep(bool start)
{
    send(kManagerPath, kManagerInterface, QStringLiteral("PrepareForSleep"), {start});
}

void LogindStandIn::emitLock()
{
    send(sessionPath(), kSessionInterface, QStringLiteral("Lock"), {});
}

void LogindStandIn::emitUnlock()
{
    send(sessionPath(), kSessionInterface, QStringLiteral("Unlock"), {});
}

void LogindStandIn::setLockedHint(bool locked, bool announceValue)
{
    {
        QMutexLocker lock(&m_state->mutex);
        // The lock is released before sending, and the new value is stored first, so a client that
        // reads LockedHint after the signal gets it.
        m_state->lockedHint = locked;
    }
    QVariantMap changed;
    QStringList invalidated;
    // Without announceValue, changed stays empty and LockedHint is only named as invalidated, so a
    // client has to fetch the value itself.
    if (announceValue)
        changed.insert(QStringLiteral("LockedHint"), locked);
    else
        invalidated << QStringLiteral("LockedHint");
    send(sessionPath(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
         {kSessionInterface, changed, invalidated});
}

void LogindStandIn::send(const QString& path, const QString& interfaceName, const QString& member,
                         const QVariantList& arguments)
{
    QDBusMessage signal = QDBusMessage::createSignal(path, interfaceName, member);
    signal.setArguments(arguments);
    connection().send(signal);
}

#include "LogindStandIn.moc"
