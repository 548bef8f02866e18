#include "app/SingleInstance.h"

#include "core/KRLogger.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

namespace {

void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[SingleInstance] ") + message);
}

constexpr int kCallTimeoutMs = 3000;
constexpr int kClaimRetryMs = 50;
const QByteArray kActivateRequest = QByteArrayLiteral("activate\n");

}

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance()
{
    if (m_onBus) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(kObjectPath);
        bus.unregisterService(kServiceName);
    }
}

SingleInstance::Role SingleInstance::claim(QDeadlineTimer waitUntil)
{
    const bool onBus = QDBusConnection::sessionBus().isConnected();
    if (!onBus)
        log(QStringLiteral("No session bus: using a lock in the runtime folder"));
    for (;;) {
        if (onBus ? claimOnBus() : claimWithLock())
            return Role::primary;
        if (waitUntil.hasExpired())
            return Role::secondary;
        QThread::msleep(std::min<qint64>(kClaimRetryMs, std::max<qint64>(1, waitUntil.remainingTime())));
    }
}

bool SingleInstance::claimOnBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is in place before the name is, so an activation never finds nothing.
    bus.registerObject(kObjectPath, kInterface, this, QDBusConnection::ExportScriptableSlots);
    const auto reply = bus.interface()->registerService(kServiceName, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_onBus = true;
        return true;
    }
    bus.unregisterObject(kObjectPath);
    return false;
}

QString SingleInstance::runtimePath(const QString& name)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QLatin1Char('/') + name;
}

bool SingleInstance::claimWithLock()
{
    m_lock = std::make_unique<QLockFile>(runtimePath(kServiceName + QStringLiteral(".lock")));
    // A lock whose process has gone, reaped or not, is taken over at once.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        m_lock.reset();
        return false;
    }
    const QString socketPath = runtimePath(kServiceName + QStringLiteral(".socket"));
    QLocalServer::removeServer(socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath))
        log(QStringLiteral("A second launch cannot reach this one: ") + m_server->errorString());
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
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
        return reply.type() == QDBusMessage::ReplyMessage;
    }
    QLocalSocket socket;
    socket.connectToServer(runtimePath(kServiceName + QStringLiteral(".socket")));
    if (!socket.waitForConnected(kCallTimeoutMs))
        return false;
    socket.write(kActivateRequest);
    return socket.waitForBytesWritten(kCallTimeoutMs);
}

void SingleInstance::Activate()
{
    log(QStringLiteral("Another launch asked for the main window"));
    emit activationRequested();
}
