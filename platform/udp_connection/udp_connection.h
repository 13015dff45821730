#pragma once

#include <QHostAddress>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace vantrel {

// A UDP socket connected to one peer: it sends to that peer and hears only from it. Callbacks run on the
// thread that connected it. Destroying it cancels it: no callback runs afterwards.
class UDPConnection
{
public:
    virtual ~UDPConnection() = default;

    // Sends one datagram; false when it could not be sent.
    virtual bool send(std::span<const std::uint8_t> message) = 0;
    // Calls `onMessage` once with the next datagram, or with nothing when receiving fails.
    virtual void receiveMessage(std::function<void(std::optional<std::vector<std::uint8_t>>)> onMessage) = 0;
};

class UDPConnector
{
public:
    virtual ~UDPConnector() = default;

    // Nothing when no socket could be made or connected.
    virtual std::unique_ptr<UDPConnection> connect(const QHostAddress& host, quint16 port) = 0;
};

// Sockets that carry `socketMark` (0: none), so that routing rules can keep them out of the tunnel.
std::unique_ptr<UDPConnector> makeLinuxUDPConnector(std::uint32_t socketMark);

} // namespace vantrel
