#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QWebSocket;

namespace vantrel {

// The socket address for the gateway host: "wss://" + host + "/$default?token=" + the token with every
// character but the unreserved ones percent-encoded. A literal loopback address gets "ws://", as the
// device API takes plain HTTP on loopback. None when it does not form a valid URL.
std::optional<QUrl> realtimeSocketUrl(const QString& gatewayHost, const QString& accessToken);

// Whether a frame's text is a JSON object whose string "type" asks for a refresh: "access_request."
// followed by anything, "policy.updated" or "organization_settings.updated", compared exactly.
bool isRefreshEvent(const QByteArray& frameText);

// The one WebSocket to the realtime gateway while the device is linked. Reads the gateway's events and
// calls `onRefresh` for those that ask for a refresh; sends nothing, keeps no event data, never
// reconnects by itself. Used on the main thread only.
class DeviceRealtimeClient final
{
public:
    DeviceRealtimeClient() = default;
    ~DeviceRealtimeClient();
    DeviceRealtimeClient(const DeviceRealtimeClient&) = delete;
    DeviceRealtimeClient& operator=(const DeviceRealtimeClient&) = delete;

    // Replaces any open connection with one for `accessToken` at the configured gateway.
    void connect(const QString& accessToken);
    // Closes the connection, if any, with code 1001 (going away).
    void disconnect();
    // False once the gateway closed the connection or it failed; the owner then connects again.
    bool isConnected() const { return m_socket != nullptr; }

    // Called synchronously, before the next frame is read.
    void setOnRefresh(std::function<void()> onRefresh) { m_onRefresh = std::move(onRefresh); }

private:
    void receive(const QByteArray& frameText);
    void handleEnded(QWebSocket* socket);

    QWebSocket* m_socket = nullptr;
    std::function<void()> m_onRefresh;
};

} // namespace vantrel
