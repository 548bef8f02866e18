#pragma once

#include "platform/AnalyticsClient.h"

#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>


// Uploads events as JSON batches over HTTP:
//   POST <endpoint>  {"api_key": ..., "events": [{"event_type", "device_id", "session_id",
//                     "time", "insert_id", "event_properties"?}, ...]}
// A batch goes out when flushQueueSize events wait, or at the flush interval. A batch that
// fails for a passing reason (network error, 408, 429, 5xx) is sent again with the same
// insert ids after a doubling back-off, at most flushMaxRetries times; other failures drop it.
// Whatever waits is uploaded when the client is closed (the application closes it within the
// deadline of its quit) or destroyed.
class HttpAnalyticsClient final : public QObject, public AnalyticsClient {
    Q_OBJECT
public:
    explicit HttpAnalyticsClient(AnalyticsClientSettings settings, QObject* parent = nullptr);
    ~HttpAnalyticsClient() override;

    void track(const AnalyticsEvent& event) override;

    // Starts an upload of what waits, unless one is under way or waiting for its retry.
    void flush();
    // Uploads what waits and returns once that is done or `deadline` has come. Later events
    // are not sent any more.
    void close(QDeadlineTimer deadline) override;

    int pendingCount() const { return int(m_pending.size()); }
    qint64 currentSessionId() const { return m_sessionId; }

    // Largest number of events one request carries.
    static constexpr int kMaxBatchEvents = 1000;

signals:
    // Nothing in flight and nothing scheduled for retry.
    void becameIdle();

private:
    void startUpload();
    void onReplyFinished(QNetworkReply* reply);
    bool isBusy() const { return m_reply || m_retryTimer.isActive(); }
    qint64 nowMs() const;

    AnalyticsClientSettings m_settings;
    QNetworkAccessManager m_network;
    QTimer m_flushTimer;
    QTimer m_retryTimer;
    QList<QJsonObject> m_pending;
    QList<QJsonObject> m_inFlight;
    QPointer<QNetworkReply> m_reply;
    int m_failedAttempts = 0;
    qint64 m_sessionId = -1;
    qint64 m_lastEventMs = -1;
    bool m_closing = false;
    bool m_closed = false;
};

class HttpAnalyticsClientFactory final : public AnalyticsClientFactory {
public:
    std::unique_ptr<AnalyticsClient> create(const AnalyticsClientSettings& settings) override;
};
