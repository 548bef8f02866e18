#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>

// A stand-in for the desktop's notification service on a private session bus: owns
// org.freedesktop.Notifications and keeps what each Notify showed, answered on a thread of its
// own, so a test may block waiting for one.
class NotificationsStandIn {
public:
    explicit NotificationsStandIn(const QString& busAddress);
    ~NotificationsStandIn();

    NotificationsStandIn(const NotificationsStandIn&) = delete;
    NotificationsStandIn& operator=(const NotificationsStandIn&) = delete;

    bool isRegistered() const { return m_registered; }

    // The notifications shown so far, each as its summary, a line feed and its body; waits up
    // to `timeoutMs` for the first.
    QStringList waitForShown(int timeoutMs);

    struct State;

private:
    QString m_connectionName;
    std::shared_ptr<State> m_state;
    QThread m_thread;
    bool m_registered = false;
};
