#include "extension/tcp_reset.h"

#include "extension/internet_checksum.h"

#include <algorithm>

namespace vantrel {

namespace {

constexpr std::size_t kTCPHeaderLength = 20;
constexpr std::uint8_t kFIN = 0x01;
constexpr std::uint8_t kSYN = 0x02;
constexpr std::uint8_t kRST = 0x04;
constexpr std::uint8_t kACK = 0x10;

} // namespace

std::optional<PacketBuffer> makeTCPReset(Bytes segment)
{
    const auto info = transportInfo(segment);
    if (!info || info->protocol != kProtocolTCP)
        return std::nullopt;
    const auto h = info->headerLength;
    if (segment.size() < h + kTCPHeaderLength)
        return std::nullopt;
    const auto flags = segment[h + 13];
    if (flags & kRST)
        return std::nullopt;
    const auto dataOffset = segment[h + 12];
    if (dataOffset < 0x50)
        return std::nullopt;
    const std::size_t tcpHeaderLength = (dataOffset >> 4) * 4u;
    if (segment.size() < h + tcpHeaderLength)
        return std::nullopt;

    auto segmentLength = static_cast<std::uint32_t>(segment.size() - h - tcpHeaderLength);
    segmentLength += (flags & kSYN) ? 1 : 0;
    segmentLength += (flags & kFIN) ? 1 : 0;
    std::uint32_t sequence = 0;
    std::uint32_t acknowledgement = 0;
    std::uint8_t resetFlags = kRST;
    if (flags & kACK) {
        sequence = readUInt32BE(segment, h + 8);
    } else {
        acknowledgement = readUInt32BE(segment, h + 4) + segmentLength;
        resetFlags = kRST | kACK;
    }

    PacketBuffer reset(segment.begin(), segment.begin() + static_cast<std::ptrdiff_t>(h));
    reset.resize(h + kTCPHeaderLength);
    const std::span<std::uint8_t> out = reset;
    if (h == kIPv4HeaderLength) {
        writeUInt16BE(out, 2, static_cast<std::uint16_t>(reset.size()));
        writeUInt16BE(out, 6, 0);
        reset[8] = 64;
        reset[9] = kProtocolTCP;
        writeUInt16BE(out, 10, 0);
        std::copy_n(segment.begin() + 16, 4, reset.begin() + 12);
        std::copy_n(segment.begin() + 12, 4, reset.begin() + 16);
        writeUInt16BE(out, 10, ipv4HeaderChecksum(reset));
    } else {
        writeUInt16BE(out, 4, kTCPHeaderLength);
        reset[6] = kProtocolTCP;
        reset[7] = 64;
        std::copy_n(segment.begin() + 24, 16, reset.begin() + 8);
        std::copy_n(segment.begin() + 8, 16, reset.begin() + 24);
    }
    const auto tcp = out.subspan(h);
    writeUInt16BE(tcp, 0, info->destinationPort);
    writeUInt16BE(tcp, 2, info->sourcePort);
    writeUInt32BE(tcp, 4, sequence);
    writeUInt32BE(tcp, 8, acknowledgement);
    tcp[12] = 0x50;
    tcp[13] = resetFlags;

    // In both versions the two addresses close the IP header.
    const std::size_t addressLength = h == kIPv4HeaderLength ? 4 : 16;
    const Bytes sealed = reset;
    writeUInt16BE(tcp, 16,
        transportChecksum(sealed.subspan(h - 2 * addressLength, addressLength),
            sealed.subspan(h - addressLength, addressLength), kProtocolTCP, sealed.subspan(h)));
    return reset;
}

} // namespace vantrel
