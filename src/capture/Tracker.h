#pragma once

#include "platform/AnalyticsClient.h"

#include <QString>

#include <memory>
#include <optional>

class Settings;

// The one path for usage events: every event is logged, and sent through the analytics
// client when "sendAmplitudeData" was on when the tracker was made and the service's
// endpoint and key are configured.
class Tracker {
public:
    // Settings outside the catalogue: where events go and with which key (both empty by
    // default, and then events are only logged), and this installation's device id.
    static constexpr const char* kEndpointKey = "analyticsEndpoint";
    static constexpr const char* kApiKeyKey = "analyticsApiKey";
    static constexpr const char* kDeviceIdKey = "analyticsDeviceId";

    // Made on first use, from any thread, exactly once; lives until the process ends.
    static Tracker& shared();
    // For tests: the next shared() makes a new tracker.
    static void endShared();

    // `factory` may be null: then events are only logged.
    Tracker(Settings& settings, AnalyticsClientFactory* factory);
    ~Tracker();

    void track(const QString& name, const std::optional<AnalyticsProperties>& properties = std::nullopt);
    // At the quit, on the main thread: sends what waits until `deadline` at the latest;
    // events after it are only logged.
    void close(QDeadlineTimer deadline);

    // The setting as it reads now; the client was decided at creation.
    bool sendAmplitudeData() const;
    bool hasClient() const { return m_amplitude != nullptr; }

    // The settings every client gets, apart from where to and with which key.
    static AnalyticsClientSettings clientSettings();

private:
    Settings& m_settings;
    std::unique_ptr<AnalyticsClient> m_amplitude;
};
