#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

namespace vantrel::test {

// Serves logos on 127.0.0.1 from a table of paths, counting the requests for each path; an unknown path
// answers 404.
class LogoServer final
{
public:
    struct Reply
    {
        int status = 200;
        QByteArray body;
    };

    LogoServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    void serve(const QByteArray& path, Reply reply) { m_routes.insert(path, std::move(reply)); }
    int requests(const QByteArray& path) const { return m_counts.value(path); }
    int totalRequests() const
    {
        int total = 0;
        for (const int count : m_counts)
            total += count;
        return total;
    }

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                if (!buffer->contains("\r\n\r\n"))
                    return;
                const QByteArray path = buffer->split(' ').value(1);
                ++m_counts[path];
                const Reply reply = m_routes.value(path, Reply {404, {}});
                socket->write("HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\nContent-Length: "
                    + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body);
                socket->disconnectFromHost();
            });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    QTcpServer m_server;
    QHash<QByteArray, Reply> m_routes;
    QHash<QByteArray, int> m_counts;
};

} // namespace vantrel::test
