#pragma once

#include <cstdint>
#include <optional>
#include <span>

// The small IPv4/IPv6/UDP codec of the tunnel's answering path. Pure functions over raw bytes; none of them
// fails other than by returning nothing.
namespace vantrel {

using Bytes = std::span<const std::uint8_t>;

enum class PacketKind { ipv4UDP, ipv6UDP, other };

struct TransportInfo
{
    std::uint8_t protocol = 0;
    std::size_t headerLength = 0; // 20 (IPv4) or 40 (IPv6)
    std::uint16_t sourcePort = 0;
    std::uint16_t destinationPort = 0;
};

constexpr std::uint8_t kProtocolTCP = 6;
constexpr std::uint8_t kProtocolUDP = 17;
constexpr std::size_t kIPv4HeaderLength = 20;
constexpr std::size_t kIPv6HeaderLength = 40;
constexpr std::size_t kUDPHeaderLength = 8;
constexpr std::size_t kDNSHeaderLength = 12;

inline std::uint16_t readUInt16BE(Bytes bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

inline std::uint32_t readUInt32BE(Bytes bytes, std::size_t offset)
{
    return std::uint32_t {readUInt16BE(bytes, offset)} << 16 | readUInt16BE(bytes, offset + 2);
}

inline void writeUInt16BE(std::span<std::uint8_t> buffer, std::size_t offset, std::uint16_t value)
{
    buffer[offset] = static_cast<std::uint8_t>(value >> 8);
    buffer[offset + 1] = static_cast<std::uint8_t>(value);
}

inline void writeUInt32BE(std::span<std::uint8_t> buffer, std::size_t offset, std::uint32_t value)
{
    writeUInt16BE(buffer, offset, static_cast<std::uint16_t>(value >> 16));
    writeUInt16BE(buffer, offset + 2, static_cast<std::uint16_t>(value));
}

// IP plus UDP header length of a UDP packet: 28 or 48.
constexpr std::size_t ipUDPHeaderLength(PacketKind kind)
{
    return (kind == PacketKind::ipv4UDP ? kIPv4HeaderLength : kIPv6HeaderLength) + kUDPHeaderLength;
}

// A fragment carries no complete transport header to answer, so fragments are never classified as UDP and
// have no transport information.
bool isIPv4Fragment(Bytes packet);

PacketKind classifyPacket(Bytes packet);
// The source and destination addresses: 4 or 16 bytes, views into `packet`.
std::optional<Bytes> sourceAddress(Bytes packet);
std::optional<Bytes> destinationAddress(Bytes packet);
std::optional<TransportInfo> transportInfo(Bytes packet);
// The bytes after the IP and UDP headers of a UDP packet; an empty payload counts as none.
std::optional<Bytes> udpPayload(Bytes packet);

} // namespace vantrel
