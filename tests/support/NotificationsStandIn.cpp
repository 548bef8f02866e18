/*
 * Serves org.freedesktop.Notifications on a private bus from a service object that lives on its
 * own thread, so a test blocked in waitForShown does not keep Notify from being answered. The
 * service and NotificationsStandIn share one State through a shared_ptr: Notify appends under the
 * mutex and wakes the condition, and waitForShown waits on it. The destructor unregisters and
 * disconnects before it stops the thread, whose finished signal deletes the service.
 */
#include "support/NotificationsStandIn.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QUuid>
#include <QVariantMap>
#include <QWaitCondition>

// Guarded by mutex; shown only grows, one entry per Notify call.
struct NotificationsStandIn::State {
    QMutex mutex;
    QWaitCondition shownOne;
    QStringList shown;
};

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
}

class NotificationsServiceStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit NotificationsServiceStandIn(std::shared_ptr<NotificationsStandIn::State> state)
        : m_state(std::move(state))
    {
    }

public slots:
    // Keeps only summary and body, and returns the new count as the notification's id, so the
    // first call gets 1 and the second 2.
    uint Notify(const QString& applicationName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeoutMs)
    {
        Q_UNUSED(applicationName);
        Q_UNUSED(replacesId);
        Q_UNUSED(icon);
        Q_UNUSED(actions);
        Q_UNUSED(hints);
        Q_UNUSED(expireTimeoutMs);
        QMutexLocker lock(&m_state->mutex);
        m_state->shown << summary + QLatin1Char('\n') + body;
        // Woken while holding the lock, so a waiter cannot miss an append between its emptiness
        // check and its wait.
        m_state->shownOne.wakeAll();
        return uint(m_state->shown.size());
    }

private:
    std::shared_ptr<NotificationsStandIn::State> m_state;
};

NotificationsStandIn::NotificationsStandIn(const QString& busAddress)
    : m_connectionName(QStringLiteral("notifications-stand-in-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_state(std::make_shared<State>())
{
    auto* service = new NotificationsServiceStandIn(m_state);
    service->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, service, &QObject::deleteLater);
    m_thread.start();

    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, m_connectionName);
    // Short-circuits: the name is claimed only after the object path is exported, and any failure
    // leaves isRegistered false.
    m_registered = bus.isConnected() && bus.registerObject(kPath, service, QDBusConnection::ExportAllSlots)
        && bus.registerService(kService);
}

NotificationsStandIn::~NotificationsStandIn()
{
    QDBusConnection bus(m_connectionName);
    bus.unregisterService(kService);
    bus.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_thread.quit();
    m_thread.wait();
}

QStringList NotificationsStandIn::waitForShown(int timeoutMs)
{
    QMutexLocker lock(&m_state->mutex);
    const QDeadlineTimer deadline(timeoutMs);
    // Ends once something is shown or the deadline passes (wait then returns false); a wakeup with
    // the list still empty waits again. After a timeout the list returned is empty.
    while (m_state->shown.isEmpty() && m_state->shownOne.wait(&m_state->mutex, deadline)) {
    }
    return m_state->shown;
}

#include "NotificationsStandIn.moc"
