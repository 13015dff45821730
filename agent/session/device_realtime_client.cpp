/*
 * Holds at most one gateway socket and turns refresh events into calls of the owner's callback.
 * connect() retires the previous socket before it wires a new one; text and binary frames both
 * reach receive() as UTF-8 bytes. m_socket is the shared state: it is set from connect() until
 * disconnect() or the socket's end, so it also covers the time spent connecting.
 */
#include "agent/session/device_realtime_client.h"

#include "core/kit/paths.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QTimer>
#include <QWebSocket>

namespace vantrel {

namespace {

// How long a closed socket may wait for the gateway's answering close frame before it is dropped.
constexpr std::chrono::seconds kCloseGrace {5};

// Data frames count only when they are valid UTF-8.
QByteArray textOfData(const QByteArray& data)
{
    // Stateless makes a sequence cut off at the end of the frame an error. Decoding happens on
    // conversion to QString, so hasError() must be asked afterwards.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(data);
    return decoder.hasError() ? QByteArray() : text.toUtf8();
}

// Sends the close frame and lets the socket delete itself once the closing handshake is over.
void closeGoingAway(QWebSocket* socket)
{
    // Cut first, so that nothing from this socket reaches a client that may be gone or hold a
    // newer one.
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kCloseGrace, socket, &QObject::deleteLater);
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
    else
        socket->close(QWebSocketProtocol::CloseCodeGoingAway);
}

} // namespace

std::optional<QUrl> realtimeSocketUrl(const QString& gatewayHost, const QString& accessToken)
{
    // Encoding keeps the token one query value: "a+b&c" becomes "a%2Bb%26c".
    QUrl url(QStringLiteral("wss://") + gatewayHost + QStringLiteral("/$default?token=")
            + QString::fromLatin1(QUrl::toPercentEncoding(accessToken)),
        QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    if (QHostAddress(url.host()).isLoopback())
        url.setScheme(QStringLiteral("ws"));
    return url;
}

bool isRefreshEvent(const QByteArray& frameText)
{
    const QJsonDocument document = QJsonDocument::fromJson(frameText);
    if (!document.isObject())
        return false;
    const QJsonValue type = document.object().value(QLatin1StringView("type"));
    if (!type.isString())
        return false;
    const QString text = type.toString();
    return text.startsWith(QLatin1StringView("access_request.")) || text == QLatin1StringView("policy.updated")
        || text == QLatin1StringView("organization_settings.updated");
}

DeviceRealtimeClient::~DeviceRealtimeClient()
{
    // The socket has no parent and its handlers capture `this`, so it must be detached here.
    disconnect();
}

void DeviceRealtimeClient::connect(const QString& accessToken)
{
    disconnect();
    const auto url = realtimeSocketUrl(paths::realtimeGateway(), accessToken);
    if (!url)
        return;

    auto* socket = new QWebSocket;
    m_socket = socket;
    QObject::connect(
        socket, &QWebSocket::textMessageReceived, socket, [this](const QString& text) { receive(text.toUtf8()); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, socket,
        [this](const QByteArray& data) { receive(textOfData(data)); });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [this, socket] { handleEnded(socket); });
    // Errors in other states leave the socket in place until `disconnected`.
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket, [this, socket] {
        if (socket->state() == QAbstractSocket::UnconnectedState)
            handleEnded(socket);
    });
    socket->open(*url);
}

void DeviceRealtimeClient::disconnect()
{
    if (QWebSocket* socket = std::exchange(m_socket, nullptr))
        closeGoingAway(socket);
}

void DeviceRealtimeClient::receive(const QByteArray& frameText)
{
    if (m_onRefresh && isRefreshEvent(frameText))
        m_onRefresh();
}

void DeviceRealtimeClient::handleEnded(QWebSocket* socket)
{
    // An error and `disconnected` can report the same end; cutting the signals lets only the first
    // count.
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->deleteLater();
    if (m_socket == socket)
        m_socket = nullptr;
}

} // namespace vantrel
