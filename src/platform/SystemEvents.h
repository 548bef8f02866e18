#pragma once

#include <QObject>

// Power and session events. Delivered on the main thread.
class SystemEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SystemEvents() override = default;

    virtual bool isSessionLocked() const = 0;
    virtual bool isScreenSaverActive() const = 0;

signals:
    void systemWillSleep();
    void displaysDidSleep();
    void systemDidWake();
    void displaysDidWake();
    void sessionLocked();
    void sessionUnlocked();
    void screenSaverActiveChanged(bool active);
};
