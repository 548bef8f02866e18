#pragma once

#include <QDeadlineTimer>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// Event properties in the caller's order.
using AnalyticsProperties = QList<QPair<QString, QString>>;

struct AnalyticsEvent {
    QString type;
    std::optional<AnalyticsProperties> properties;
};

// How a client is set up; fixed when it is created.
struct AnalyticsClientSettings {
    QString apiKey;                       // never written to any log
    QUrl endpoint;                        // where batches are posted
    QString deviceId;                     // stable per installation
    int flushQueueSize = 30;              // upload once this many events wait
    int flushIntervalMs = 30000;          // and at least this often while events wait
    int flushMaxRetries = 5;              // attempts after the first one failed
    int retryBaseDelayMs = 1000;          // first back-off; doubled at every further retry
    qint64 minTimeBetweenSessionsMs = 300000;   // idle time after which a new session starts
    bool flushEventsOnClose = true;       // upload what waits when the client is closed or destroyed
    int closeTimeoutMs = 3000;            // how long a destruction that closes waits for that upload
    QString serverZone = QStringLiteral("US");
    bool optOut = false;
    // Milliseconds since the epoch; injectable so sessions can be tested without waiting.
    std::function<qint64()> nowMs;
};

// Batches usage events and uploads them to the analytics service. Lives on the main thread.
class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;
    virtual void track(const AnalyticsEvent& event) = 0;
    // Sends what waits, and returns once that is done or `deadline` has come; later events
    // are not sent any more.
    virtual void close(QDeadlineTimer deadline) { (void)deadline; }
};

// Makes the client: the platform decides how events travel.
class AnalyticsClientFactory {
public:
    virtual ~AnalyticsClientFactory() = default;
    virtual std::unique_ptr<AnalyticsClient> create(const AnalyticsClientSettings& settings) = 0;
};
