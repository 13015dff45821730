#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace vantrel {

// One IP packet, IPv4 or IPv6 header first. The tunnel carries no packet information: a packet's IP version
// is its protocol family, on reading and on writing.
using Packet = std::span<const std::uint8_t>;

// The tunnel's packet flow.
class PacketFlow
{
public:
    virtual ~PacketFlow() = default;

    // Calls `onBatch` once, on the flow's reading thread, with the next batch as soon as packets are waiting.
    // The packets are valid during the call only. The handler asks for the following batch by calling again.
    // Callable from any thread.
    virtual void readPackets(std::function<void(std::span<const Packet>)> onBatch) = 0;
    // Writes the packets, one write each; callable from any thread.
    virtual void writePackets(std::span<const Packet> packets) = 0;
    // Calls `onClosed` once, later on the thread that asked, when the link went away under the flow (deleted
    // by someone else); no batch arrives after that.
    virtual void watchClosed(std::function<void()> onClosed) = 0;
    // Ends reading: once it returns, no batch handler runs and none will. Not from inside a handler.
    virtual void stopReading() = 0;
};

} // namespace vantrel
