/*
 * Reads addresses, ports and payload from raw IP packets at fixed offsets, with the version nibble
 * choosing the layout. Lengths are checked before header fields are read, and results are views
 * into the caller's packet. Address lookup accepts IPv4 options and fragments, which
 * classification and port lookup turn away.
 */
#include "extension/packet_codec.h"

namespace vantrel {

namespace {

int ipVersion(Bytes packet)
{
    // An empty packet gives 0, which callers treat like an unknown version.
    return packet.empty() ? 0 : packet[0] >> 4;
}

// The address at `offset4` (IPv4) or `offset6` (IPv6) of a header that is all there.
std::optional<Bytes> headerAddress(Bytes packet, std::size_t offset4, std::size_t offset6)
{
    switch (ipVersion(packet)) {
    case 4:
        if (packet.size() < kIPv4HeaderLength)
            return std::nullopt;
        return packet.subspan(offset4, 4);
    case 6:
        if (packet.size() < kIPv6HeaderLength)
            return std::nullopt;
        return packet.subspan(offset6, 16);
    default:
        return std::nullopt;
    }
}

} // namespace

// The mask leaves out the don't-fragment bit: 0x4000 gives 0, while 0x2000 (more fragments) does
// not. Too short a packet gives false, so callers check the length themselves.
bool isIPv4Fragment(Bytes packet)
{
    // More-fragments flag or a non-zero fragment offset.
    return packet.size() >= kIPv4HeaderLength && (readUInt16BE(packet, 6) & 0x3FFF) != 0;
}

PacketKind classifyPacket(Bytes packet)
{
    switch (ipVersion(packet)) {
    case 4:
        // 0x45 means version 4 with a header of 5 words, 20 bytes; options would move the UDP
        // header.
        if (packet.size() < kIPv4HeaderLength || packet[0] != 0x45 || packet[9] != kProtocolUDP
            || isIPv4Fragment(packet))
            return PacketKind::other;
        return PacketKind::ipv4UDP;
    case 6:
        // Only the first next-header byte is looked at, so UDP behind an extension header is
        // `other`.
        if (packet.size() < kIPv6HeaderLength || packet[6] != kProtocolUDP)
            return PacketKind::other;
        return PacketKind::ipv6UDP;
    default:
        return PacketKind::other;
    }
}

std::optional<Bytes> sourceAddress(Bytes packet)
{
    return headerAddress(packet, 12, 8);
}

std::optional<Bytes> destinationAddress(Bytes packet)
{
    return headerAddress(packet, 16, 24);
}

std::optional<TransportInfo> transportInfo(Bytes packet)
{
    TransportInfo info;
    switch (ipVersion(packet)) {
    case 4:
        if (packet.size() < kIPv4HeaderLength || packet[0] != 0x45 || isIPv4Fragment(packet))
            return std::nullopt;
        info.protocol = packet[9];
        info.headerLength = kIPv4HeaderLength;
        break;
    case 6:
        if (packet.size() < kIPv6HeaderLength)
            return std::nullopt;
        info.protocol = packet[6];
        info.headerLength = kIPv6HeaderLength;
        break;
    default:
        return std::nullopt;
    }
    // TCP and UDP both begin with the two ports, so four bytes suffice: 24 in all for IPv4, 44 for
    // IPv6.
    if (packet.size() < info.headerLength + 4)
        return std::nullopt;
    info.sourcePort = readUInt16BE(packet, info.headerLength);
    info.destinationPort = readUInt16BE(packet, info.headerLength + 2);
    return info;
}

std::optional<Bytes> udpPayload(Bytes packet)
{
    const auto kind = classifyPacket(packet);
    if (kind == PacketKind::other)
        return std::nullopt;
    const auto headerEnd = ipUDPHeaderLength(kind);
    if (packet.size() <= headerEnd)
        return std::nullopt;
    return packet.subspan(headerEnd);
}

} // namespace vantrel
