/*
 * Listens on a loopback port the system chooses. For each readable socket it parses as many
 * complete requests as the buffered bytes hold, records each one and answers with the next
 * scripted status, or 200. Bytes of an unfinished request are kept on the socket as a dynamic
 * property between readyRead calls. waitForRequests spins short event loops until enough requests
 * have been recorded.
 */
#include "support/LoopbackHttpServer.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

LoopbackHttpServer::LoopbackHttpServer(QObject* parent)
    : QObject(parent)
{
    // Port 0 lets the system pick a free port, and url() reads back the one chosen.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QUrl LoopbackHttpServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

void LoopbackHttpServer::serve(QTcpSocket* socket)
{
    // Bytes left over from the previous readyRead come first, so a request split across reads is
    // parsed whole.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            break;
        Request request;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray name = lines[i].left(colon).trimmed().toLower();
            const QByteArray value = lines[i].mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name == "content-length")
                length = value.toLongLong();
        }
        // For example, with the header ending at offset 100 and a Content-Length of 10, parsing
        // needs 114 bytes. With fewer, it waits for more.
        if (buffer.size() < headerEnd + 4 + length)
            break;
        request.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);

        Answer answer {200, {}};
        if (!m_answers.empty()) {
            answer = m_answers.front();
            m_answers.pop_front();
        }
        m_requests.append(request);
        // Any non-200 status gets the body "{}", whatever setOkBody set.
        const QByteArray body = answer.status == 200 ? m_okBody : QByteArray("{}");
        const QByteArray location = answer.location.isEmpty() ? QByteArray()
                                                               : "Location: " + answer.location.toEncoded() + "\r\n";
        socket->write("HTTP/1.1 " + QByteArray::number(answer.status) + " Scripted\r\nContent-Type: application/json\r\n"
                      + location + "Content-Length: " + QByteArray::number(body.size())
                      + "\r\nConnection: close\r\n\r\n" + body);
        // Each answer closes the connection, so a client sends each request on a new one.
        socket->disconnectFromHost();
        emit requestReceived();
    }
    socket->setProperty("buffer", buffer);
}

bool LoopbackHttpServer::waitForRequests(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_requests.size() < count && !deadline.hasExpired()) {
        QEventLoop loop;
        // The loop wakes at least every 50 ms and never sooner than 1 ms to recheck the deadline.
        // requestReceived ends it sooner.
        QTimer::singleShot(std::max<qint64>(1, std::min<qint64>(50, deadline.remainingTime())), &loop, &QEventLoop::quit);
        connect(this, &LoopbackHttpServer::requestReceived, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return m_requests.size() >= count;
}
