#pragma once

#include "platform/SystemEvents.h"
#include "platform/linux/DisplayPowerMonitor.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class X11Connection;

// Power and session events of a Linux desktop:
// - system sleep and wake: logind's PrepareForSleep on the system bus;
// - lock and unlock: our logind session's Lock/Unlock signals and its LockedHint property;
// - screen saver: ActiveChanged of org.freedesktop.ScreenSaver / org.gnome.ScreenSaver on the
//   session bus. A screen saver hides the desktop as a lock does, so it also counts as a lock;
// - display sleep and wake: the X server's DPMS level.
// A logind "delay" inhibitor for sleep is held while awake, so the capture engine can stop
// recording, and the last capture's files be complete, before the machine sleeps; it is let
// go once systemWillSleep has been handled and taken again at wake.
// Every subscription names the service's bus name, so a look-alike signal sent by any other
// client of the bus is ignored.
class LinuxSystemEvents final : public SystemEvents {
    Q_OBJECT
public:
    // Either bus may be disconnected; its events are then missing and that is logged.
    // `displays` may be null (no X server or no DPMS).
    LinuxSystemEvents(QDBusConnection systemBus, QDBusConnection sessionBus,
                      std::unique_ptr<DisplayPowerMonitor> displays = nullptr, QObject* parent = nullptr);
    ~LinuxSystemEvents() override;

    // The machine's system and session buses, and the DPMS level of the given X server.
    static std::unique_ptr<LinuxSystemEvents> create(const std::shared_ptr<X11Connection>& x11);

    QDBusConnection systemBus() const { return m_systemBus; }
    QDBusConnection sessionBus() const { return m_sessionBus; }

    bool isSessionLocked() const override { return m_sessionLocked; }
    bool isScreenSaverActive() const override { return m_screenSaverActive; }

    // The logind session object whose lock state is followed; empty when none was found.
    QString sessionPath() const { return m_sessionPath; }

    // Whether the sleep delay is held now.
    bool holdsSleepDelay() const { return m_sleepDelay.isValid(); }

    // How long a start-up question to logind or a screen saver may take.
    static constexpr int kCallTimeoutMs = 2000;

private slots:
    void onPrepareForSleep(bool start);
    void onSessionLock();
    void onSessionUnlock();
    void onSessionPropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                    const QStringList& invalidated);
    void onScreenSaverActiveChanged(bool active);

private:
    void watchLogind();
    void watchScreenSavers();
    void watchDisplays();
    QString findSessionPath();
    void readLockedHint();
    void takeSleepDelay();

    void setSessionLocked(bool locked);
    void setScreenSaverActive(bool active);
    // Emits sessionLocked/sessionUnlocked when "locked or screen saver on" changes.
    void updateDesktopHidden();

    QDBusConnection m_systemBus;
    QDBusConnection m_sessionBus;
    // Connections opened for this object alone, closed with it.
    QStringList m_ownConnectionNames;
    std::unique_ptr<DisplayPowerMonitor> m_displays;
    QString m_sessionPath;
    // The inhibitor lasts as long as this descriptor is open.
    QDBusUnixFileDescriptor m_sleepDelay;
    bool m_sessionLocked = false;
    bool m_screenSaverActive = false;
    bool m_desktopHidden = false;
};
