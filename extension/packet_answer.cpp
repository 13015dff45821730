#include "extension/packet_answer.h"

#include "extension/doh_bootstrap.h"
#include "extension/tcp_reset.h"
#include "extension/tunnel_addresses.h"

#include <algorithm>

namespace vantrel {

namespace {

constexpr std::uint16_t kDNSPort = 53;

using Action = PacketAnswer::Action;

Action replyWith(std::size_t length, std::size_t& replyLength)
{
    replyLength = length;
    return length == 0 ? Action::drop : Action::reply;
}

Action answerBootstrapPacket(Bytes packet, std::span<std::uint8_t> reply, std::size_t& replyLength)
{
    const auto info = transportInfo(packet);
    if (!info)
        return Action::drop;
    if (info->protocol == kProtocolTCP) {
        // Rare enough that the reset may build its own buffer.
        const auto reset = makeTCPReset(packet);
        if (!reset || reset->size() > reply.size())
            return Action::drop;
        std::copy(reset->begin(), reset->end(), reply.begin());
        return replyWith(reset->size(), replyLength);
    }
    if (info->protocol == kProtocolUDP && info->destinationPort == kDNSPort)
        return Action::relay;
    return Action::drop;
}

// Every answer goes back to the packet's source. A source the tunnel routes into itself, or a packet sent
// to its own source, would bring the answer straight back in as a new packet: with forwarding on, the two
// would bounce between the tunnel and the kernel for ever.
bool answerWouldLoop(Bytes source, Bytes destination)
{
    return isRoutedIntoTunnel(source) || std::equal(source.begin(), source.end(), destination.begin());
}

} // namespace

PacketAnswer answerPacket(Bytes packet)
{
    PacketBuffer reply(replyRoom(packet.size()));
    std::size_t length = 0;
    const auto action = answerPacketInto(packet, reply, length);
    if (action != Action::reply)
        return {action, {}};
    reply.resize(length);
    return {action, std::move(reply)};
}

PacketAnswer::Action answerPacketInto(Bytes packet, std::span<std::uint8_t> reply, std::size_t& replyLength)
{
    replyLength = 0;
    const auto source = sourceAddress(packet);
    const auto destination = destinationAddress(packet);
    if (!source || !destination || answerWouldLoop(*source, *destination))
        return Action::drop;
    if (isDoHBootstrapAddress(*destination))
        return answerBootstrapPacket(packet, reply, replyLength);
    // Only the tunnel's own addresses and the bootstrap addresses are routed here, and only queries for
    // blocked names reach the tunnel's DNS server: every other UDP packet is such a query, whatever its port.
    return replyWith(writeNXDomainReply(packet, reply), replyLength);
}

} // namespace vantrel
