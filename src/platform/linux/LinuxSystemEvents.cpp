#include "platform/linux/LinuxSystemEvents.h"

#include "core/KRLogger.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <atomic>
#include <optional>

#include <unistd.h>

namespace {
// The bus the environment names now. The D-Bus library reads these variables once per process
// and keeps the answer; without one it finds the bus its own way.
QDBusConnection openBus(QDBusConnection::BusType type, const char* addressVariable, const QString& name)
{
    const QString address = qEnvironmentVariable(addressVariable);
    return address.isEmpty() ? QDBusConnection::connectToBus(type, name) : QDBusConnection::connectToBus(address, name);
}

const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kLockedHint = QStringLiteral("LockedHint");

struct ScreenSaverEndpoint {
    QString service;
    QString path;
    QString interfaceName;
};

// KDE announces on both freedesktop paths; GNOME on its own name.
const ScreenSaverEndpoint kScreenSavers[] = {
    {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/org/freedesktop/ScreenSaver"),
     QStringLiteral("org.freedesktop.ScreenSaver")},
    {QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("/ScreenSaver"),
     QStringLiteral("org.freedesktop.ScreenSaver")},
    {QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver"),
     QStringLiteral("org.gnome.ScreenSaver")},
};

void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[SystemEvents] ") + message);
}

// The first argument of a successful reply.
std::optional<QVariant> firstArgument(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().constFirst();
}

QVariant unwrapVariant(const QVariant& value)
{
    if (value.canConvert<QDBusVariant>())
        return value.value<QDBusVariant>().variant();
    return value;
}

std::optional<bool> boolOf(const QVariant& value)
{
    const QVariant plain = unwrapVariant(value);
    if (plain.metaType().id() != QMetaType::Bool)
        return std::nullopt;
    return plain.toBool();
}

QDBusMessage lockedHintRequest(const QString& sessionPath)
{
    QDBusMessage get = QDBusMessage::createMethodCall(kLogindService, sessionPath, kPropertiesInterface, QStringLiteral("Get"));
    get << kSessionInterface << kLockedHint;
    return get;
}
}

LinuxSystemEvents::LinuxSystemEvents(QDBusConnection systemBus, QDBusConnection sessionBus,
                                     std::unique_ptr<DisplayPowerMonitor> displays, QObject* parent)
    : SystemEvents(parent)
    , m_systemBus(std::move(systemBus))
    , m_sessionBus(std::move(sessionBus))
    , m_displays(std::move(displays))
{
    watchLogind();
    watchScreenSavers();
    watchDisplays();
    m_desktopHidden = m_sessionLocked || m_screenSaverActive;
}

LinuxSystemEvents::~LinuxSystemEvents()
{
    for (const QString& name : m_ownConnectionNames)
        QDBusConnection::disconnectFromBus(name);
}

std::unique_ptr<LinuxSystemEvents> LinuxSystemEvents::create(const std::shared_ptr<X11Connection>& x11)
{
    std::unique_ptr<DisplayPowerMonitor> displays;
    if (auto reader = DisplayPowerMonitor::x11Reader(x11))
        displays = std::make_unique<DisplayPowerMonitor>(std::move(*reader));
    // Connections of our own rather than the shared default ones, which stay bound for the
    // life of the process to the buses named at their first use: these reach the buses named
    // now and close with this object.
    static std::atomic<int> made{0};
    const QString prefix = QStringLiteral("quillot-system-events-%1-").arg(made++);
    const QString systemName = prefix + QStringLiteral("system");
    const QString sessionName = prefix + QStringLiteral("session");
    auto events = std::make_unique<LinuxSystemEvents>(openBus(QDBusConnection::SystemBus, "DBUS_SYSTEM_BUS_ADDRESS", systemName),
                                                      openBus(QDBusConnection::SessionBus, "DBUS_SESSION_BUS_ADDRESS", sessionName),
                                                      std::move(displays));
    events->m_ownConnectionNames = {systemName, sessionName};
    return events;
}

void LinuxSystemEvents::watchLogind()
{
    if (!m_systemBus.isConnected()) {
        log(QStringLiteral("No system bus (") + m_systemBus.lastError().message()
            + QStringLiteral("): system sleep and the logind session lock are not followed"));
        return;
    }
    // Subscribed before logind is asked anything, so a logind that starts later still counts.
    m_systemBus.connect(kLogindService, kLogindPath, kManagerInterface, QStringLiteral("PrepareForSleep"), this,
                        SLOT(onPrepareForSleep(bool)));
    takeSleepDelay();

    m_sessionPath = findSessionPath();
    if (m_sessionPath.isEmpty()) {
        log(QStringLiteral("No logind session found: the session lock is followed through the screen saver only"));
        return;
    }
    log(QStringLiteral("Following logind session ") + m_sessionPath);
    m_systemBus.connect(kLogindService, m_sessionPath, kSessionInterface, QStringLiteral("Lock"), this,
                        SLOT(onSessionLock()));
    m_systemBus.connect(kLogindService, m_sessionPath, kSessionInterface, QStringLiteral("Unlock"), this,
                        SLOT(onSessionUnlock()));
    m_systemBus.connect(kLogindService, m_sessionPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                        SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));

    const QDBusMessage reply = m_systemBus.call(lockedHintRequest(m_sessionPath), QDBus::Block, kCallTimeoutMs);
    if (const auto value = firstArgument(reply)) {
        if (const auto locked = boolOf(*value))
            m_sessionLocked = *locked;
    }
}

QString LinuxSystemEvents::findSessionPath()
{
    auto ask = [this](const QString& method, const QVariant& argument) -> QString {
        QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kManagerInterface, method);
        call << argument;
        const auto value = firstArgument(m_systemBus.call(call, QDBus::Block, kCallTimeoutMs));
        if (!value || !value->canConvert<QDBusObjectPath>())
            return {};
        return value->value<QDBusObjectPath>().path();
    };

    // The session this process runs in; applications started by a systemd user manager
    // (as desktops now do) belong to none, so then the session named by the environment,
    // and last logind's "auto": the caller's session or else the user's display session.
    QString path = ask(QStringLiteral("GetSessionByPID"), QVariant::fromValue(uint(getpid())));
    const QString sessionId = qEnvironmentVariable("XDG_SESSION_ID");
    if (path.isEmpty() && !sessionId.isEmpty())
        path = ask(QStringLiteral("GetSession"), sessionId);
    if (path.isEmpty())
        path = ask(QStringLiteral("GetSession"), QStringLiteral("auto"));
    return path;
}

void LinuxSystemEvents::watchScreenSavers()
{
    if (!m_sessionBus.isConnected()) {
        log(QStringLiteral("No session bus (") + m_sessionBus.lastError().message()
            + QStringLiteral("): the screen saver is not followed"));
        return;
    }
    for (const ScreenSaverEndpoint& endpoint : kScreenSavers) {
        m_sessionBus.connect(endpoint.service, endpoint.path, endpoint.interfaceName, QStringLiteral("ActiveChanged"),
                             this, SLOT(onScreenSaverActiveChanged(bool)));
    }
    for (const ScreenSaverEndpoint& endpoint : kScreenSavers) {
        QDBusMessage call = QDBusMessage::createMethodCall(endpoint.service, endpoint.path, endpoint.interfaceName,
                                                           QStringLiteral("GetActive"));
        // Asking must not start a screen saver that is not running.
        call.setAutoStartService(false);
        const auto value = firstArgument(m_sessionBus.call(call, QDBus::Block, kCallTimeoutMs));
        if (value && boolOf(*value).value_or(false)) {
            m_screenSaverActive = true;
            break;
        }
    }
}

void LinuxSystemEvents::watchDisplays()
{
    if (!m_displays)
        return;
    connect(m_displays.get(), &DisplayPowerMonitor::displaysDidSleep, this, &SystemEvents::displaysDidSleep);
    connect(m_displays.get(), &DisplayPowerMonitor::displaysDidWake, this, &SystemEvents::displaysDidWake);
}

void LinuxSystemEvents::takeSleepDelay()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath, kManagerInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Quillot")
         << QStringLiteral("Finishing the last screenshot before sleep") << QStringLiteral("delay");
    auto* watcher = new QDBusPendingCallWatcher(m_systemBus.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
        if (reply.isError()) {
            log(QStringLiteral("No sleep delay from logind: ") + reply.error().message());
            return;
        }
        m_sleepDelay = reply.value();
    });
}

void LinuxSystemEvents::onPrepareForSleep(bool start)
{
    if (start) {
        // Handlers stop recording synchronously; only then may the machine go to sleep.
        emit systemWillSleep();
        if (m_sleepDelay.isValid()) {
            m_sleepDelay = QDBusUnixFileDescriptor();
            log(QStringLiteral("Recording stopped; sleep may go ahead"));
        }
    } else {
        takeSleepDelay();
        emit systemDidWake();
    }
}

void LinuxSystemEvents::onSessionLock()
{
    setSessionLocked(true);
}

void LinuxSystemEvents::onSessionUnlock()
{
    setSessionLocked(false);
}

void LinuxSystemEvents::onSessionPropertiesChanged(const QString& interfaceName, const QVariantMap& changed,
                                                   const QStringList& invalidated)
{
    if (interfaceName != kSessionInterface)
        return;
    const auto it = changed.constFind(kLockedHint);
    if (it != changed.constEnd()) {
        if (const auto locked = boolOf(*it))
            setSessionLocked(*locked);
        return;
    }
    if (invalidated.contains(kLockedHint))
        readLockedHint();
}

void LinuxSystemEvents::readLockedHint()
{
    auto* watcher = new QDBusPendingCallWatcher(m_systemBus.asyncCall(lockedHintRequest(m_sessionPath), kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (const auto value = firstArgument(w->reply())) {
            if (const auto locked = boolOf(*value))
                setSessionLocked(*locked);
        }
    });
}

void LinuxSystemEvents::onScreenSaverActiveChanged(bool active)
{
    setScreenSaverActive(active);
}

void LinuxSystemEvents::setSessionLocked(bool locked)
{
    // Lock and LockedHint usually both arrive for one lock: only the change counts.
    if (locked == m_sessionLocked)
        return;
    m_sessionLocked = locked;
    updateDesktopHidden();
}

void LinuxSystemEvents::setScreenSaverActive(bool active)
{
    // KDE announces on two paths at once.
    if (active == m_screenSaverActive)
        return;
    m_screenSaverActive = active;
    emit screenSaverActiveChanged(active);
    updateDesktopHidden();
}

void LinuxSystemEvents::updateDesktopHidden()
{
    const bool hidden = m_sessionLocked || m_screenSaverActive;
    if (hidden == m_desktopHidden)
        return;
    m_desktopHidden = hidden;
    if (hidden)
        emit sessionLocked();
    else
        emit sessionUnlocked();
}
