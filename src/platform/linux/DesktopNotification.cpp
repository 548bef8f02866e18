/*
 * Posts a desktop notification by calling Notify on the freedesktop notification service over the
 * session bus, as a one-way message.
 */
#include "platform/linux/DesktopNotification.h"

#include "core/KRLogger.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace DesktopNotification {

bool show(const QString& summary, const QString& body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage notify = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("Notify"));
    // Application name, id to replace (none), icon, summary, body, actions, hints, and the
    // server's own timeout.
    notify << QStringLiteral("Quillot") << 0u << KRLogger::bundleIdentifier() << summary << body << QStringList()
           << QVariantMap() << -1;
    // send queues the call without waiting for a reply, so true means only that it was queued, not
    // that a notification appeared.
    return bus.send(notify);
}

}
