#pragma once

#include "tools/device_service_emulator/emulator_state.h"

#include <QList>
#include <QObject>
#include <QUrl>
#include <QWebSocketProtocol>

class QWebSocket;
class QWebSocketServer;

namespace vantrel::emulator {

// The realtime gateway on a loopback port, over plain WebSocket. Takes connections at "/$default" whose
// "token" query is the state's current access token and closes any other with code 1008 (policy
// violation); pushes whatever events a test sends to every open connection.
class RealtimeGateway final : public QObject
{
    Q_OBJECT

public:
    explicit RealtimeGateway(const EmulatorState& state, QObject* parent = nullptr);
    ~RealtimeGateway() override;

    // Listens on 127.0.0.1; port 0 picks a free one. Answers the port, 0 on failure.
    quint16 listenOnLoopback(quint16 port = 0);
    // "127.0.0.1:<port>", the form the agent takes as its gateway host.
    QString host() const;

    // Connections accepted and still open.
    int openConnections() const { return int(m_open.size()); }
    // Request URLs of every connection attempt, as received.
    QList<QUrl> requestUrls() const { return m_requestUrls; }
    // The close code of each accepted connection, in the order they ended: the client's when it closed.
    QList<QWebSocketProtocol::CloseCode> clientCloseCodes() const { return m_clientCloseCodes; }

    void pushEvent(const QString& type);
    void pushText(const QString& text);
    void pushBinary(const QByteArray& data);
    // Closes every open connection from the gateway's side.
    void closeAll(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal);

signals:
    void connectionOpened();
    void connectionEnded();

private:
    void accept();

    const EmulatorState& m_state;
    QWebSocketServer* m_server;
    QList<QWebSocket*> m_open;
    QList<QUrl> m_requestUrls;
    QList<QWebSocketProtocol::CloseCode> m_clientCloseCodes;
};

} // namespace vantrel::emulator
