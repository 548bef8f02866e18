/*
 * Logs every usage event and sends it on through an analytics client only when one was made at
 * construction. The process-wide tracker is made lazily through SharedInstance from the shared
 * settings and the platform's analytics factory, and endShared drops it so that the next shared()
 * builds a new one. The constructor makes a client only when the sendAmplitudeData flag is on, a
 * factory is given, and both the endpoint and the key settings are set. track hands calls from
 * other threads to the application's thread, and close passes a deadline to the client.
 */
#include "capture/Tracker.h"

#include "core/KRLogger.h"
#include "core/LogText.h"
#include "core/SharedInstance.h"
#include "platform/Platform.h"
#include "core/Settings.h"

#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QUuid>

namespace {
void log(const QString& message)
{
    KRLogger::shared().log(QStringLiteral("[Tracker] ") + message);
}

// An absent map gives "nil"; otherwise each key and value goes through LogText::quoted, and the
// entries are joined by ", " inside "Optional([...])", so an empty map gives "Optional([])".
QString optionalText(const std::optional<AnalyticsProperties>& properties)
{
    if (!properties)
        return QStringLiteral("nil");
    QStringList entries;
    for (const auto& [key, value] : *properties)
        entries << LogText::quoted(key) + QStringLiteral(": ") + LogText::quoted(value);
    return QStringLiteral("Optional([") + entries.join(QStringLiteral(", ")) + QStringLiteral("])");
}
}

namespace {
SharedInstance<Tracker>& sharedInstance()
{
    static SharedInstance<Tracker> instance(
        [] { return std::make_unique<Tracker>(Settings::shared(), Platform::shared().analytics.get()); });
    return instance;
}
}

Tracker& Tracker::shared()
{
    return sharedInstance().get();
}

void Tracker::endShared()
{
    sharedInstance().end();
}

AnalyticsClientSettings Tracker::clientSettings()
{
    AnalyticsClientSettings s;
    // These are 30 queued events, 30 s between flushes, 5 retries, and 300000 ms (5 minutes) as
    // the session gap.
    s.flushQueueSize = 30;
    s.flushIntervalMs = 30000;
    s.flushMaxRetries = 5;
    s.minTimeBetweenSessionsMs = 300000;
    s.flushEventsOnClose = true;
    s.serverZone = QStringLiteral("US");
    s.optOut = false;
    return s;
}

Tracker::Tracker(Settings& settings, AnalyticsClientFactory* factory)
    : m_settings(settings)
{
    // The flag is read only here, so turning it on or off later neither makes nor drops a client.
    if (!sendAmplitudeData() || !factory)
        return;

    AnalyticsClientSettings clientSettings = Tracker::clientSettings();
    clientSettings.endpoint = QUrl(m_settings.stringValue(QString::fromLatin1(kEndpointKey), QString()));
    clientSettings.apiKey = m_settings.stringValue(QString::fromLatin1(kApiKeyKey), QString());
    // An empty endpoint string gives an empty, invalid QUrl, so either check turns it away.
    if (clientSettings.apiKey.isEmpty() || !clientSettings.endpoint.isValid() || clientSettings.endpoint.isEmpty()) {
        log(QStringLiteral("No analytics endpoint or key set: events are only logged"));
        return;
    }

    // The id is generated once, stored in the settings, and reused by every later tracker on this
    // installation.
    QString deviceId = m_settings.stringValue(QString::fromLatin1(kDeviceIdKey), QString());
    if (deviceId.isEmpty()) {
        deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        m_settings.setValue(QString::fromLatin1(kDeviceIdKey), deviceId);
    }
    clientSettings.deviceId = deviceId;

    m_amplitude = factory->create(clientSettings);
    // The client talks to the network from the main thread, whichever thread made the tracker.
    if (auto* object = dynamic_cast<QObject*>(m_amplitude.get()); object && QCoreApplication::instance())
        object->moveToThread(QCoreApplication::instance()->thread());
}

Tracker::~Tracker() = default;

bool Tracker::sendAmplitudeData() const
{
    return m_settings.flag(SettingsKey::sendAmplitudeData);
}

void Tracker::track(const QString& name, const std::optional<AnalyticsProperties>& properties)
{
    log(QStringLiteral("✉️: ") + name + QStringLiteral(" - ") + optionalText(properties));
    if (!m_amplitude)
        return;
    AnalyticsEvent event{name, properties};
    QCoreApplication* app = QCoreApplication::instance();
    // Calls with no application object, or on its thread, go straight to the client. Otherwise the
    // event is copied into the queued lambda, and the client is captured as the raw pointer that
    // m_amplitude owns.
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(app, [client = m_amplitude.get(), event] { client->track(event); }, Qt::QueuedConnection);
        return;
    }
    m_amplitude->track(event);
}

void Tracker::close(QDeadlineTimer deadline)
{
    // Without a client there is nothing to flush, and the call returns at once.
    if (m_amplitude)
        m_amplitude->close(deadline);
}
