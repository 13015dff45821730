/*
 * Accepts loopback connections on the test's event loop, gathers each socket's bytes until one
 * whole request is there, stores it and replies. A request shows up in requests() only once the
 * loop has run. The status and the silent flag are read when a request completes, so a change
 * applies to requests that complete after it.
 */
#pragma once

#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <memory>
#include <optional>

namespace vantrel::test {

// A minimal HTTP/1.1 server on 127.0.0.1 for upload tests: records each request and answers it with
// the status the test sets (200 unless told otherwise), then closes the connection; a silent server
// records requests and never answers them.
class LoopbackHttpServer final
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QByteArray contentType;
        QByteArray body;
    };

    LoopbackHttpServer()
    {
        // With no port given the system picks a free one, which url() reads back.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
    }

    QUrl url(const QString& path = QStringLiteral("/reports")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

    void setStatus(int status) { m_status = status; }
    void setSilent(bool silent) { m_silent = silent; }
    const QList<Request>& requests() const { return m_requests; }

private:
    void accept()
    {
        // One signal may stand for several waiting connections, so the queue is emptied.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            // One buffer per socket, kept alive by the lambda, since a request may arrive in
            // several pieces.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                if (auto request = complete(*buffer)) {
                    m_requests.append(*request);
                    if (m_silent)
                        return;
                    socket->write("HTTP/1.1 " + QByteArray::number(m_status)
                        + " Test\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    // Closes only after the pending reply bytes are written.
                    socket->disconnectFromHost();
                }
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    // The request once its head and body (by Content-Length) have arrived.
    static std::optional<Request> complete(const QByteArray& data)
    {
        const qsizetype headEnd = data.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return std::nullopt;
        // Splitting at the newline leaves a carriage return on each line, which trimmed() removes
        // below.
        const QList<QByteArray> lines = data.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        Request request {requestLine.value(0), requestLine.value(1), {}, {}};
        // Stays 0 without a Content-Length header, so such a request is complete at the end of its
        // head.
        qsizetype length = 0;
        for (const QByteArray& line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length")
                length = value.toLongLong();
            else if (name == "content-type")
                request.contentType = value;
        }
        // The 4 is the blank line's length. With headEnd 50 and length 10, 64 bytes are needed; at
        // 63 this gives null and the next readyRead tries again.
        if (data.size() - headEnd - 4 < length)
            return std::nullopt;
        request.body = data.mid(headEnd + 4, length);
        return request;
    }

    QTcpServer m_server;
    QList<Request> m_requests;
    int m_status = 200;
    bool m_silent = false;
};

} // namespace vantrel::test
