#include "extension/packet_answer.h"

#include "extension/doh_bootstrap.h"
#include "extension/tcp_reset.h"

namespace vantrel {

namespace {

constexpr std::uint16_t kDNSPort = 53;

PacketAnswer replyWith(std::optional<PacketBuffer> reply)
{
    if (!reply)
        return {};
    return {PacketAnswer::Action::reply, std::move(*reply)};
}

PacketAnswer answerBootstrapPacket(Bytes packet)
{
    const auto info = transportInfo(packet);
    if (!info)
        return {};
    if (info->protocol == kProtocolTCP)
        return replyWith(makeTCPReset(packet));
    if (info->protocol == kProtocolUDP && info->destinationPort == kDNSPort)
        return {PacketAnswer::Action::relay, {}};
    return {};
}

} // namespace

PacketAnswer answerPacket(Bytes packet)
{
    const auto destination = destinationAddress(packet);
    if (destination && isDoHBootstrapAddress(*destination))
        return answerBootstrapPacket(packet);
    // Only the tunnel's own addresses and the bootstrap addresses are routed here, and only queries for
    // blocked names reach the tunnel's DNS server: every other UDP packet is such a query, whatever its port.
    return replyWith(makeNXDomainReply(packet));
}

} // namespace vantrel
