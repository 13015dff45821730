/*
 * Accepts WebSocket clients that carry the state's current access token and sends them whatever
 * text or binary messages the caller pushes. accept sorts each new connection into the open list
 * or closes it at once; the push and close methods walk that list, and a socket leaves it when it
 * disconnects.
 */
#include "tools/device_service_emulator/realtime_gateway.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

namespace vantrel::emulator {

RealtimeGateway::RealtimeGateway(const EmulatorState& state, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_server(new QWebSocketServer(QStringLiteral("device-service-emulator"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_server, &QWebSocketServer::newConnection, this, &RealtimeGateway::accept);
}

RealtimeGateway::~RealtimeGateway()
{
    // The sockets are children and outlive the lists, which are destroyed first. A disconnected
    // signal sent while they are torn down would otherwise run the handler on members already
    // gone.
    for (QWebSocket* socket : std::as_const(m_open))
        socket->disconnect(this);
}

quint16 RealtimeGateway::listenOnLoopback(quint16 port)
{
    // A listening server never has port 0, so 0 can stand for failure.
    return m_server->listen(QHostAddress::LocalHost, port) ? m_server->serverPort() : 0;
}

QString RealtimeGateway::host() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_server->serverPort());
}

void RealtimeGateway::pushEvent(const QString& type)
{
    pushText(
        QString::fromUtf8(QJsonDocument(QJsonObject {{QStringLiteral("type"), type}}).toJson(QJsonDocument::Compact)));
}

void RealtimeGateway::pushText(const QString& text)
{
    for (QWebSocket* socket : std::as_const(m_open))
        socket->sendTextMessage(text);
}

void RealtimeGateway::pushBinary(const QByteArray& data)
{
    for (QWebSocket* socket : std::as_const(m_open))
        socket->sendBinaryMessage(data);
}

void RealtimeGateway::closeAll(QWebSocketProtocol::CloseCode code)
{
    for (QWebSocket* socket : std::as_const(m_open))
        socket->close(code);
}

void RealtimeGateway::accept()
{
    // Takes every waiting connection, since more than one may be queued by the time the slot runs.
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        const QUrl url = socket->requestUrl();
        m_requestUrls.append(url);
        const QString token = QUrlQuery(url).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
        const QString expected = m_state.currentTokens().accessToken;
        // Before any token is issued the expected one is empty, and a URL without a token would
        // match it. The token is read at connection time; a later rotation does not close sockets
        // already open.
        if (url.path() != QLatin1String("/$default") || expected.isEmpty() || token != expected) {
            // A refused socket never joins the open list, so it leaves only its request URL
            // behind: no signal and no close code.
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            continue;
        }
        m_open.append(socket);
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            m_open.removeOne(socket);
            m_clientCloseCodes.append(socket->closeCode());
            socket->deleteLater();
            emit connectionEnded();
        });
        emit connectionOpened();
    }
}

} // namespace vantrel::emulator
