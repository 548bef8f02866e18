/*
 * Queues tracked events as JSON objects and uploads them in batches, one request at a time. track
 * appends to m_pending; a full queue, the flush timer or close calls startUpload. startUpload
 * moves up to kMaxBatchEvents events into m_inFlight and posts them. onReplyFinished then clears
 * the batch, keeps it for a retry on m_retryTimer, or drops it. It then either starts the next
 * batch or emits becameIdle, which close waits on in a local event loop.
 */
#include "platform/linux/HttpAnalyticsClient.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

#include <algorithm>

namespace {
constexpr int kRequestTimeoutMs = 30000;
constexpr int kMaxRetryDelayMs = 60000;

// Failures that may pass: no HTTP status at all, 408, 429, or any status from 500 up; every other
// status is final and the batch is dropped.
bool isPassingFailure(QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return true;   // no HTTP answer at all: connection refused, timed out, name not found
    const int code = status.toInt();
    return code == 408 || code == 429 || code >= 500;
}

QString statusText(QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? QStringLiteral("HTTP ") + QString::number(status.toInt()) : reply->errorString();
}
}

HttpAnalyticsClient::HttpAnalyticsClient(AnalyticsClientSettings settings, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    // Children, so that a move to another thread takes them along.
    , m_network(this)
    , m_flushTimer(this)
    , m_retryTimer(this)
{
    // Clamped to at least 1 ms, so a setting of zero or below still gives a periodic flush.
    m_flushTimer.setInterval(std::max(1, m_settings.flushIntervalMs));
    connect(&m_flushTimer, &QTimer::timeout, this, &HttpAnalyticsClient::flush);

    m_retryTimer.setSingleShot(true);
    // The retry fires startUpload directly; because m_inFlight still holds the failed batch, the
    // same events are sent again.
    connect(&m_retryTimer, &QTimer::timeout, this, &HttpAnalyticsClient::startUpload);
}

HttpAnalyticsClient::~HttpAnalyticsClient()
{
    if (m_settings.flushEventsOnClose)
        close(QDeadlineTimer(std::max(1, m_settings.closeTimeoutMs)));
    // Any reply still running after close is disconnected first, so its finished signal can no
    // longer reach this destroyed object, and then aborted.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

qint64 HttpAnalyticsClient::nowMs() const
{
    return m_settings.nowMs ? m_settings.nowMs() : QDateTime::currentMSecsSinceEpoch();
}

void HttpAnalyticsClient::track(const AnalyticsEvent& event)
{
    if (m_settings.optOut || m_closed)
        return;
    // Started here rather than at creation: the client may have been made on a thread without
    // an event loop and only then handed to the one it works on.
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
    const qint64 now = nowMs();
    // A session id is the time of its first event. With a minimum gap of 300000 ms, events at 1000
    // and 200000 share session 1000, and an event at 600000 starts session 600000.
    if (m_sessionId < 0 || now - m_lastEventMs > m_settings.minTimeBetweenSessionsMs)
        m_sessionId = now;
    m_lastEventMs = now;

    QJsonObject json{
        {QStringLiteral("event_type"), event.type},
        {QStringLiteral("device_id"), m_settings.deviceId},
        {QStringLiteral("session_id"), m_sessionId},
        {QStringLiteral("time"), now},
        {QStringLiteral("insert_id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
    };
    if (event.properties) {
        QJsonObject properties;
        for (const auto& [key, value] : *event.properties)
            properties.insert(key, value);
        json.insert(QStringLiteral("event_properties"), properties);
    }
    m_pending.append(json);
    // If an upload is busy, flush does nothing; onReplyFinished picks up the full queue when that
    // upload ends.
    if (m_pending.size() >= m_settings.flushQueueSize)
        flush();
}

void HttpAnalyticsClient::flush()
{
    if (!isBusy() && !m_pending.isEmpty())
        startUpload();
}

void HttpAnalyticsClient::startUpload()
{
    if (m_reply)
        return;
    // A non-empty m_inFlight is a batch awaiting a retry and is resent unchanged. Otherwise the
    // oldest events are taken: of 2500 waiting, 1000 go and 1500 stay.
    if (m_inFlight.isEmpty()) {
        const qsizetype count = std::min<qsizetype>(m_pending.size(), kMaxBatchEvents);
        m_inFlight = m_pending.mid(0, count);
        m_pending.remove(0, count);
        m_failedAttempts = 0;
    }
    if (m_inFlight.isEmpty()) {
        emit becameIdle();
        return;
    }

    QJsonArray events;
    for (const QJsonObject& e : m_inFlight)
        events.append(e);
    const QJsonObject body{{QStringLiteral("api_key"), m_settings.apiKey}, {QStringLiteral("events"), events}};

    QNetworkRequest request(m_settings.endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Accept", "*/*");
    request.setTransferTimeout(kRequestTimeoutMs);
    QNetworkReply* reply = m_network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    m_reply = reply;
    // The reply is captured so that onReplyFinished can tell a stale reply from the current one.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onReplyFinished(reply); });
}

void HttpAnalyticsClient::onReplyFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply != m_reply)
        return;
    m_reply = nullptr;

    const bool succeeded = reply->error() == QNetworkReply::NoError;
    if (succeeded) {
        m_inFlight.clear();
        m_failedAttempts = 0;
    } else if (isPassingFailure(reply) && !m_closing && m_failedAttempts < m_settings.flushMaxRetries) {
        ++m_failedAttempts;
        // Doubling back-off, capped at 60000 ms: with a base of 1000, attempts 1, 2 and 3 wait
        // 1000, 2000 and 4000 ms.
        const int delay = std::min<qint64>(qint64(m_settings.retryBaseDelayMs) << (m_failedAttempts - 1), kMaxRetryDelayMs);
        qWarning("[Analytics] upload of %d events failed (%s), retry %d of %d in %d ms", int(m_inFlight.size()),
                 qPrintable(statusText(reply)), m_failedAttempts, m_settings.flushMaxRetries, delay);
        m_retryTimer.start(delay);
        return;
    } else {
        qWarning("[Analytics] upload of %d events failed (%s), events dropped", int(m_inFlight.size()),
                 qPrintable(statusText(reply)));
        m_inFlight.clear();
        m_failedAttempts = 0;
    }

    // The next batch goes out at once only while closing or when the queue is full again;
    // otherwise it waits for the flush timer.
    if (!m_pending.isEmpty() && (m_closing || m_pending.size() >= m_settings.flushQueueSize))
        startUpload();
    else
        emit becameIdle();
}

void HttpAnalyticsClient::close(QDeadlineTimer deadline)
{
    if (m_closed)
        return;
    // m_closed makes track ignore later events; m_closing stops retries so the chain of uploads
    // ends.
    m_closed = true;
    m_closing = true;
    m_flushTimer.stop();

    // A batch waiting for its retry gets its last chance now.
    if (m_retryTimer.isActive()) {
        m_retryTimer.stop();
        startUpload();
    } else if (!m_reply && !m_pending.isEmpty()) {
        startUpload();
    }
    if (!m_reply)
        return;

    if (!deadline.hasExpired()) {
        // A local event loop lets the reply's signals arrive on this thread. It ends on
        // becameIdle, after the last batch while closing, or at the deadline; user input is held
        // back meanwhile.
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &HttpAnalyticsClient::becameIdle, &loop, &QEventLoop::quit);
        // A deadline that never expires starts no timer, so only becameIdle ends the wait.
        if (!deadline.isForever())
            timeout.start(std::chrono::milliseconds(deadline.remainingTime()));
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (m_reply)
        qWarning("[Analytics] closing before %d events were uploaded", int(m_inFlight.size() + m_pending.size()));
}

std::unique_ptr<AnalyticsClient> HttpAnalyticsClientFactory::create(const AnalyticsClientSettings& settings)
{
    // The client is made without a parent; the caller owns it through the unique_ptr.
    return std::make_unique<HttpAnalyticsClient>(settings);
}
