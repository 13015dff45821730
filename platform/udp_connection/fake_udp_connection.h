#pragma once

#include "platform/udp_connection/udp_connection.h"

#include <QList>

namespace vantrel {

// Tests: records each connection and lets the test answer it or fail it. Not thread-safe: drive it from the
// thread the connections run on.
class FakeUDPConnector final : public UDPConnector
{
public:
    struct Peer
    {
        QHostAddress host;
        quint16 port = 0;
        std::vector<std::vector<std::uint8_t>> sent;
        std::function<void(std::optional<std::vector<std::uint8_t>>)> onMessage;
        bool alive = true;

        // Delivers a datagram (or a receive failure) when the connection is waiting for one.
        bool answer(std::optional<std::vector<std::uint8_t>> message)
        {
            if (!alive || !onMessage)
                return false;
            std::exchange(onMessage, nullptr)(std::move(message));
            return true;
        }
    };

    // Connections fail to connect, or fail to send, while these are set.
    bool refuseConnections = false;
    bool failSends = false;

    std::unique_ptr<UDPConnection> connect(const QHostAddress& host, quint16 port) override
    {
        if (refuseConnections)
            return nullptr;
        auto peer = std::make_shared<Peer>();
        peer->host = host;
        peer->port = port;
        m_peers.append(peer);
        return std::make_unique<Connection>(peer, failSends);
    }

    const QList<std::shared_ptr<Peer>>& peers() const { return m_peers; }
    int aliveCount() const
    {
        int n = 0;
        for (const auto& peer : m_peers)
            n += peer->alive ? 1 : 0;
        return n;
    }

private:
    class Connection final : public UDPConnection
    {
    public:
        Connection(std::shared_ptr<Peer> peer, bool failSends)
            : m_peer(std::move(peer))
            , m_failSends(failSends)
        { }
        ~Connection() override
        {
            m_peer->alive = false;
            m_peer->onMessage = nullptr;
        }

        bool send(std::span<const std::uint8_t> message) override
        {
            if (m_failSends)
                return false;
            m_peer->sent.emplace_back(message.begin(), message.end());
            return true;
        }

        void receiveMessage(std::function<void(std::optional<std::vector<std::uint8_t>>)> onMessage) override
        {
            m_peer->onMessage = std::move(onMessage);
        }

    private:
        std::shared_ptr<Peer> m_peer;
        bool m_failSends;
    };

    QList<std::shared_ptr<Peer>> m_peers;
};

} // namespace vantrel
