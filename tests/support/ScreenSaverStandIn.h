#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

// A stand-in screen saver on a private session bus: owns org.freedesktop.ScreenSaver (at
// /org/freedesktop/ScreenSaver and /ScreenSaver) or org.gnome.ScreenSaver (at
// /org/gnome/ScreenSaver), answers GetActive on a thread of its own and sends ActiveChanged.
class ScreenSaverStandIn {
public:
    enum class Kind { Freedesktop, Gnome };

    ScreenSaverStandIn(const QString& busAddress, Kind kind, bool active = false);
    ~ScreenSaverStandIn();

    ScreenSaverStandIn(const ScreenSaverStandIn&) = delete;
    ScreenSaverStandIn& operator=(const ScreenSaverStandIn&) = delete;

    bool isRegistered() const { return m_registered; }
    QDBusConnection connection() const;

    static QString service(Kind kind);
    static QString interfaceName(Kind kind);
    // The object paths the kind announces on, the usual one first.
    static QStringList paths(Kind kind);

    // Sets the state and sends ActiveChanged on `path` (the usual path when empty).
    void announceActive(bool active, const QString& path = {});

private:
    Kind m_kind;
    QString m_connectionName;
    std::shared_ptr<std::atomic<bool>> m_active;
    QThread m_thread;
    QObject* m_root = nullptr;
    bool m_registered = false;
};
