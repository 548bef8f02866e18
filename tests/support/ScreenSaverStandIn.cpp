#include "support/ScreenSaverStandIn.h"

#include <QDBusMessage>
#include <QUuid>

class FreedesktopScreenSaverStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    FreedesktopScreenSaverStandIn(std::shared_ptr<std::atomic<bool>> active, QObject* parent)
        : QObject(parent)
        , m_active(std::move(active))
    {
    }

public slots:
    // Read on the service thread while announceActive may write it from another, hence the atomic.
    bool GetActive() { return *m_active; }

private:
    std::shared_ptr<std::atomic<bool>> m_active;
};

class GnomeScreenSaverStandIn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.ScreenSaver")
public:
    GnomeScreenSaverStandIn(std::shared_ptr<std::atomic<bool>> active, QObject* parent)
        : QObject(parent)
        , m_active(std::move(active))
    {
    }

public slots:
    bool GetActive() { return *m_active; }

private:
    std::shared_ptr<std::atomic<bool>> m_active;
};

QString ScreenSaverStandIn::service(Kind kind)
{
    return kind == Kind::Freedesktop ? QStringLiteral("org.freedesktop.ScreenSaver") : QStringLiteral("org.gnome.ScreenSaver");
}

// Both kinds use the bus service's name as their interface name.
QString ScreenSaverStandIn::interfaceName(Kind kind)
{
    return service(kind);
}

QStringList ScreenSaverStandIn::paths(Kind kind)
{
    if (kind == Kind::Freedesktop)
        return {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")};
    return {QStringLiteral("/org/gnome/ScreenSaver")};
}

ScreenSaverStandIn::ScreenSaverStandIn(const QString& busAddress, Kind kind, bool active)
    : m_kind(kind)
    , m_connectionName(QStringLiteral("screen-saver-stand-in-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_active(std::make_shared<std::atomic<bool>>(active))
{
    m_root = new QObject();
    QList<QObject*> objects;
    // One object per path, two for Freedesktop and one for Gnome; index i matches
    // paths(kind).at(i) when they are registered below.
    for (int i = 0; i < paths(kind).size(); ++i) {
        if (kind == Kind::Freedesktop)
            objects << new FreedesktopScreenSaverStandIn(m_active, m_root);
        else
            objects << new GnomeScreenSaverStandIn(m_active, m_root);
    }
    m_root->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_root, &QObject::deleteLater);
    m_thread.start();

    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, m_connectionName);
    m_registered = bus.isConnected();
    // Stops at the first path that fails, so the service name is claimed only when every path is
    // registered.
    for (int i = 0; i < objects.size() && m_registered; ++i)
        m_registered = bus.registerObject(paths(kind).at(i), objects.at(i), QDBusConnection::ExportAllSlots);
    m_registered = m_registered && bus.registerService(service(kind));
}

ScreenSaverStandIn::~ScreenSaverStandIn()
{
    QDBusConnection bus = connection();
    bus.unregisterService(service(m_kind));
    for (const QString& path : paths(m_kind))
        bus.unregisterObject(path);
    QDBusConnection::disconnectFromBus(m_connectionName);
    m_thread.quit();
    m_thread.wait();
}

QDBusConnection ScreenSaverStandIn::connection() const
{
    return QDBusConnection(m_connectionName);
}

void ScreenSaverStandIn::announceActive(bool active, const QString& path)
{
    *m_active = active;
    // The flag is set before sending, so a client calling GetActive on hearing the signal reads
    // the new state; an empty path means the first of paths(), e.g. /org/freedesktop/ScreenSaver.
    QDBusMessage signal = QDBusMessage::createSignal(path.isEmpty() ? paths(m_kind).constFirst() : path,
                                                     interfaceName(m_kind), QStringLiteral("ActiveChanged"));
    signal << active;
    connection().send(signal);
}

#include "ScreenSaverStandIn.moc"
