#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <deque>

// A tiny HTTP/1.1 server on 127.0.0.1 for tests of network clients: records every request
// and answers with scripted status codes (200 once the script is used up). Runs on the
// thread that made it; the test's event loop serves it.
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;   // names lower-cased
        QByteArray body;
        QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    };

    explicit LoopbackHttpServer(QObject* parent = nullptr);

    QUrl url(const QString& path = QStringLiteral("/")) const;
    // Status codes for the next requests, in order.
    void scriptStatuses(std::initializer_list<int> statuses)
    {
        for (const int status : statuses)
            m_answers.push_back({status, {}});
    }
    // The next request is answered with a redirect (301, 302, 307 or 308) to `location`.
    void scriptRedirect(int status, const QUrl& location) { m_answers.push_back({status, location}); }

    // The body of every 200 answer from now on (by default a small JSON object).
    void setOkBody(const QByteArray& body) { m_okBody = body; }

    const QList<Request>& requests() const { return m_requests; }
    // Runs the event loop until `count` requests arrived or `timeoutMs` passed.
    bool waitForRequests(int count, int timeoutMs = 5000);

signals:
    void requestReceived();

private:
    void serve(QTcpSocket* socket);

    QTcpServer m_server;
    struct Answer {
        int status;
        QUrl location;
    };
    std::deque<Answer> m_answers;
    QList<Request> m_requests;
    QByteArray m_okBody = QByteArrayLiteral("{\"code\":200}");
};
