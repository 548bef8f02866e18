/*
 * Keeps one launch per session and lets a later launch hand over to it. A launch claims a fixed
 * name on the session bus, or without a bus a lock file in the runtime folder plus a local socket;
 * the holder is primary. A secondary calls activateRunning, which reaches the primary's Activate
 * over the bus or the socket, and the primary emits activationRequested. After a quit and
 * relaunch, claimAfterQuitOf retries the claim every 50 ms in a nested event loop until it wins,
 * the earlier process has been gone long enough, or stopWaiting ends the loop.
 */
#include "app/SingleInstance.h"

#include "core/KRLogger.h"
#include "platform/linux/DesktopNotification.h"
#include "platform/linux/ProcStat.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <optional>

namespace {

void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[SingleInstance] ") + message);
}

// Both the bus call and each socket step wait at most this long.
constexpr int kCallTimeoutMs = 3000;
constexpr int kClaimRetryMs = 50;
// The newline lets the primary read whole lines; only this exact line is taken as a request.
const QByteArray kActivateRequest = QByteArrayLiteral("activate\n");

struct ProcessStat {
    char state = 0;
    // Since the system started, in clock ticks: with the pid, names one process for good.
    QByteArray startTicks;
};

std::optional<ProcessStat> readStat(qint64 pid)
{
    const std::optional<QList<QByteArray>> fields = ProcStat::fieldsFromState(QStringLiteral("/proc/%1/stat").arg(pid));
    // The state is the third field, the start time the twenty-second.
    if (!fields || fields->size() < 20 || fields->at(0).isEmpty())
        return std::nullopt;
    // The field list starts at the state, so index 0 holds the state and index 19 the start time.
    return ProcessStat {fields->at(0).at(0), fields->at(19)};
}

// A zombie has let go of all it held, though its parent may never reap it.
bool isDead(char state)
{
    return state == 'Z' || state == 'X' || state == 'x';
}

void tellStillWaiting(qint64 pid)
{
    // Whole seconds, rounded down by integer division.
    const QString seconds = QString::number(SingleInstance::kFollowQuitMs / 1000);
    log(QStringLiteral("The earlier Quillot (pid %1) has not ended after %2 s; still waiting for it").arg(pid).arg(seconds));
    DesktopNotification::show(QStringLiteral("Quillot is waiting to start again"),
                              QStringLiteral("The earlier Quillot (process %1), which \"Quit & Relaunch\" asked to quit, is "
                                             "still running after %2 s. Quillot starts again as soon as it has ended.")
                                  .arg(pid)
                                  .arg(seconds));
}

}

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance()
{
    // Only a launch that took the bus name gives it back; a lock is let go when m_lock is
    // destroyed.
    if (m_onBus) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(kObjectPath);
        bus.unregisterService(kServiceName);
    }
}

SingleInstance::Role SingleInstance::claim()
{
    const bool onBus = QDBusConnection::sessionBus().isConnected();
    // Without a session bus every claim falls back to the lock and socket.
    if (!onBus)
        log(QStringLiteral("No session bus: using a lock in the runtime folder"));
    return tryClaim(onBus);
}

SingleInstance::Role SingleInstance::tryClaim(bool onBus)
{
    return (onBus ? claimOnBus() : claimWithLock()) ? Role::primary : Role::secondary;
}

QString SingleInstance::followsQuitValue(qint64 pid)
{
    const std::optional<ProcessStat> stat = readStat(pid);
    // Example: pid 4242 with start ticks 123456 gives "4242:123456"; an unreadable stat leaves
    // "4242:", which claimAfterQuitOf treats as unknown.
    return QString::number(pid) + QLatin1Char(':') + QString::fromLatin1(stat ? stat->startTicks : QByteArray());
}

SingleInstance::Role SingleInstance::claimAfterQuitOf(const QString& earlier)
{
    // Taken at once when the earlier launch has already let go.
    if (claim() == Role::primary)
        return Role::primary;
    const bool onBus = QDBusConnection::sessionBus().isConnected();
    bool known = false;
    // section splits at the first colon: the pid before it, the start ticks after.
    const qint64 pid = earlier.section(QLatin1Char(':'), 0, 0).toLongLong(&known);
    const QByteArray startTicks = earlier.section(QLatin1Char(':'), 1).toLatin1();
    // Without both a positive pid and start ticks the value cannot name a process, so the wait
    // falls back to a fixed time.
    known = known && pid > 0 && !startTicks.isEmpty();
    const QString named = known ? QStringLiteral("the earlier Quillot (pid %1)").arg(pid) : QStringLiteral("the earlier Quillot");
    log(QStringLiteral("Waiting for ") + named + QStringLiteral(" to end"));

    QElapsedTimer waited;
    waited.start();
    const auto earlierRuns = [&] {
        if (!known) {
            // Named by an older Quillot, which gave no pid: the fixed wait it was made for.
            return waited.elapsed() < kFollowQuitMs - kReleaseAfterEndMs;
        }
        const std::optional<ProcessStat> stat = readStat(pid);
        // The start ticks must match, so a new process given the same pid is not taken for the
        // earlier one.
        return stat && stat->startTicks == startTicks && !isDead(stat->state);
    };
    // A nested loop keeps the retry timer and any stopWaiting call served while this method has
    // not yet returned.
    QEventLoop loop;
    Role role = Role::secondary;
    std::optional<qint64> endedAtMs;
    bool told = false;
    QTimer retry;
    retry.setInterval(kClaimRetryMs);
    connect(&retry, &QTimer::timeout, &loop, [&] {
        // The claim is tried first on every tick, so the name is taken as soon as the earlier
        // launch frees it.
        if (tryClaim(onBus) == Role::primary) {
            role = Role::primary;
            loop.quit();
        } else if (!earlierRuns()) {
            // Marks when the earlier launch was first seen gone; from then the claim has
            // kReleaseAfterEndMs to succeed, e.g. seen gone at 1200 ms with 500 ms allowed, the
            // wait ends unclaimed at the first tick from 1700 ms on.
            if (!endedAtMs)
                endedAtMs = waited.elapsed();
            if (waited.elapsed() - *endedAtMs >= kReleaseAfterEndMs) {
                log(QStringLiteral("The earlier Quillot has ended, but another launch has the session"));
                loop.quit();
            }
        } else if (!told && waited.elapsed() >= kFollowQuitMs) {
            told = true;
            tellStillWaiting(pid);
        }
    });
    retry.start();
    // Lets stopWaiting end the wait, leaving the role secondary; cleared afterwards so a later
    // call does nothing.
    m_waitLoop = &loop;
    loop.exec();
    m_waitLoop = nullptr;
    return role;
}

void SingleInstance::stopWaiting()
{
    if (m_waitLoop)
        m_waitLoop->quit();
}

bool SingleInstance::claimOnBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is in place before the name is, so an activation never finds nothing.
    bus.registerObject(kObjectPath, kInterface, this, QDBusConnection::ExportScriptableSlots);
    // DontQueueService makes a taken name fail at once instead of queueing this launch as next
    // owner; DontAllowReplacement keeps a later launch from taking the name over.
    const auto reply = bus.interface()->registerService(kServiceName, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_onBus = true;
        return true;
    }
    // The object is withdrawn on failure, so a secondary leaves nothing exported.
    bus.unregisterObject(kObjectPath);
    return false;
}

QString SingleInstance::runtimePath(const QString& name)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // Without a runtime folder the temp folder holds the lock and socket.
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QLatin1Char('/') + name;
}

bool SingleInstance::claimWithLock()
{
    m_lock = std::make_unique<QLockFile>(runtimePath(kServiceName + QStringLiteral(".lock")));
    // A lock whose process has gone, reaped or not, is taken over at once.
    m_lock->setStaleLockTime(0);
    // tryLock(0) does not wait: a lock held by a live process makes this launch secondary.
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return false;
    }
    const QString socketPath = runtimePath(kServiceName + QStringLiteral(".socket"));
    // Clears a socket file a previous primary may have left, which would stop listen from
    // succeeding.
    QLocalServer::removeServer(socketPath);
    m_server = new QLocalServer(this);
    // UserAccessOption limits the socket to the same user.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A failed listen still leaves this launch primary, since the lock is held; only activation by
    // later launches is lost.
    if (!m_server->listen(socketPath))
        log(QStringLiteral("A second launch cannot reach this one: ") + m_server->errorString());
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // A partial line waits for more data; anything other than the exact activate line
                // is ignored.
                if (socket->canReadLine() && socket->readLine() == kActivateRequest) {
                    socket->disconnectFromServer();
                    Activate();
                }
            });
        }
    });
    return true;
}

bool SingleInstance::activateRunning()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(kServiceName, kObjectPath, kInterface, QStringLiteral("Activate"));
        const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
        // Success only when the primary answered; an error or timeout counts as a failure.
        return reply.type() == QDBusMessage::ReplyMessage;
    }
    QLocalSocket socket;
    socket.connectToServer(runtimePath(kServiceName + QStringLiteral(".socket")));
    if (!socket.waitForConnected(kCallTimeoutMs))
        return false;
    socket.write(kActivateRequest);
    // True once the request is written; no answer from the primary is awaited.
    return socket.waitForBytesWritten(kCallTimeoutMs);
}

void SingleInstance::Activate()
{
    log(QStringLiteral("Another launch asked for the main window"));
    // Reached from both the bus method and the socket request, so listeners get one signal
    // whichever path a launch used.
    emit activationRequested();
}
