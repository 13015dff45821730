/*
 * Turns a UDP query packet into its reply by copying the query's IP header, swapping the endpoints
 * and rewriting lengths and checksums. The payload has to be in place before the headers are
 * sealed, because the IPv6 checksum covers it. One path allocates a packet around a given payload,
 * the other writes an NXDOMAIN answer into the caller's buffer, and both end in the same sealing
 * step.
 */
#include "extension/udp_reply.h"

#include "extension/dns_message.h"
#include "extension/internet_checksum.h"

#include <algorithm>

namespace vantrel {

namespace {

constexpr std::size_t kMaxPacketLength = 0xFFFF;
constexpr std::uint8_t kReplyHopLimit = 64;

// Source port comes first, destination port two bytes later: a query from 5000 to 53 gets a reply
// from 53 to 5000. The buffers must not overlap, or the first copy would destroy the port that the
// second one reads.
void swapPorts(Bytes query, std::span<std::uint8_t> reply, std::size_t ipHeaderLength)
{
    std::copy_n(query.begin() + ipHeaderLength + 2, 2, reply.begin() + ipHeaderLength);
    std::copy_n(query.begin() + ipHeaderLength, 2, reply.begin() + ipHeaderLength + 2);
}

// Fills the IP and UDP headers of `reply`, whose payload is already in place after them.
bool sealIPv4UDPReply(Bytes query, std::span<std::uint8_t> reply)
{
    constexpr auto kHeader = kIPv4HeaderLength + kUDPHeaderLength;
    // The IPv4 total length includes the 20-byte header, so the largest payload is 65535 - 28 =
    // 65507 bytes.
    if (query.size() < kHeader || reply.size() < kHeader || reply.size() > kMaxPacketLength)
        return false;
    std::copy_n(query.begin(), kIPv4HeaderLength, reply.begin());
    writeUInt16BE(reply, 2, static_cast<std::uint16_t>(reply.size()));
    writeUInt16BE(reply, 6, 0);
    reply[8] = kReplyHopLimit;
    // The checksum field is part of the bytes being summed, so it must be zero during the sum, and
    // the sum must follow every other change to the IP header.
    writeUInt16BE(reply, 10, 0);
    std::copy_n(query.begin() + 16, 4, reply.begin() + 12);
    std::copy_n(query.begin() + 12, 4, reply.begin() + 16);
    writeUInt16BE(reply, 10, ipv4HeaderChecksum(reply));
    swapPorts(query, reply, kIPv4HeaderLength);
    // The UDP length leaves out the IP header: 100 bytes of payload make a 128-byte packet and a
    // UDP length of 108.
    writeUInt16BE(reply, 24, static_cast<std::uint16_t>(reply.size() - kIPv4HeaderLength));
    // Over IPv4 a zero UDP checksum means that none was computed.
    writeUInt16BE(reply, 26, 0);
    return true;
}

bool sealIPv6UDPReply(Bytes query, std::span<std::uint8_t> reply)
{
    constexpr auto kHeader = kIPv6HeaderLength + kUDPHeaderLength;
    // The IPv6 length field does not count the 40-byte IP header, so the payload may reach 65535 -
    // 8 = 65527 bytes.
    if (query.size() < kHeader || reply.size() < kHeader || reply.size() - kIPv6HeaderLength > kMaxPacketLength)
        return false;
    const auto udpLength = static_cast<std::uint16_t>(reply.size() - kIPv6HeaderLength);
    std::copy_n(query.begin(), kIPv6HeaderLength, reply.begin());
    writeUInt16BE(reply, 4, udpLength);
    reply[6] = kProtocolUDP;
    reply[7] = kReplyHopLimit;
    std::copy_n(query.begin() + 24, 16, reply.begin() + 8);
    std::copy_n(query.begin() + 8, 16, reply.begin() + 24);
    swapPorts(query, reply, kIPv6HeaderLength);
    writeUInt16BE(reply, 44, udpLength);
    // IPv6 requires a UDP checksum. It covers addresses, ports, length and payload, so it is
    // computed last, with its own field zeroed first.
    writeUInt16BE(reply, 46, 0);
    const std::span<const std::uint8_t> sealed = reply;
    writeUInt16BE(
        reply, 46, udpChecksumIPv6(sealed.subspan(8, 16), sealed.subspan(24, 16), sealed.subspan(kIPv6HeaderLength)));
    return true;
}

bool sealUDPReply(PacketKind kind, Bytes query, std::span<std::uint8_t> reply)
{
    // Every kind but IPv4 UDP is sealed as IPv6, so callers must rule out `other` beforehand.
    return kind == PacketKind::ipv4UDP ? sealIPv4UDPReply(query, reply) : sealIPv6UDPReply(query, reply);
}

std::optional<PacketBuffer> makeReply(PacketKind kind, Bytes query, Bytes payload)
{
    const auto header = ipUDPHeaderLength(kind);
    // Stops oversized payloads before allocating; the exact limit is left to the sealing. An IPv4
    // payload of 65510 bytes passes here but makes 65538 in total and is refused there.
    if (payload.size() > kMaxPacketLength)
        return std::nullopt;
    PacketBuffer reply(header + payload.size());
    std::copy(payload.begin(), payload.end(), reply.begin() + static_cast<std::ptrdiff_t>(header));
    if (!sealUDPReply(kind, query, reply))
        return std::nullopt;
    return reply;
}

} // namespace

// Takes the packet kind from the caller without classifying the query.
std::optional<PacketBuffer> makeIPv4UDPReply(Bytes query, Bytes payload)
{
    return makeReply(PacketKind::ipv4UDP, query, payload);
}

std::optional<PacketBuffer> makeIPv6UDPReply(Bytes query, Bytes payload)
{
    return makeReply(PacketKind::ipv6UDP, query, payload);
}

std::optional<PacketBuffer> makeUDPReply(Bytes query, Bytes payload)
{
    const auto kind = classifyPacket(query);
    if (kind == PacketKind::other)
        return std::nullopt;
    return makeReply(kind, query, payload);
}

std::optional<PacketBuffer> makeNXDomainReply(Bytes query)
{
    // The writer demands a buffer as long as the query; the unused tail is cut off afterwards.
    PacketBuffer reply(query.size());
    const auto length = writeNXDomainReply(query, reply);
    if (length == 0)
        return std::nullopt;
    reply.resize(length);
    return reply;
}

std::size_t writeNXDomainReply(Bytes query, std::span<std::uint8_t> reply)
{
    const auto kind = classifyPacket(query);
    if (kind == PacketKind::other || reply.size() < query.size())
        return 0;
    const auto header = ipUDPHeaderLength(kind);
    if (query.size() < header + kDNSHeaderLength)
        return 0;
    // The DNS answer goes directly behind the space left for the headers. Only the part in use is
    // sealed, so the length fields leave out any slack in the caller's buffer.
    const auto length = header + makeNXDomainResponse(query.subspan(header), reply.subspan(header));
    if (!sealUDPReply(kind, query, reply.first(length)))
        return 0;
    return length;
}

} // namespace vantrel
