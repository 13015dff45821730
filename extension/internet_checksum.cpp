/*
 * Computes Internet checksums in two steps: plain 32-bit sums that can be added across separate
 * byte ranges, then one fold and complement. Only the last range may have an odd length, or the
 * words after it would be out of step.
 */
#include "extension/internet_checksum.h"

namespace vantrel {

std::uint32_t internetChecksumSum(Bytes bytes)
{
    // A segment is at most 65535 bytes, so the 32-bit sum cannot overflow.
    std::uint32_t sum = 0;
    const auto even = bytes.size() & ~std::size_t {1};
    for (std::size_t i = 0; i < even; i += 2)
        sum += readUInt16BE(bytes, i);
    if (even != bytes.size())
        sum += std::uint32_t {bytes[even]} << 8;
    return sum;
}

std::uint16_t foldChecksum(std::uint32_t sum)
{
    // One round can carry again: 0x1FFFF gives 0x10000, and the second round gives 1.
    while (sum > 0xFFFF)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(sum);
}

std::uint16_t ipv4HeaderChecksum(Bytes header)
{
    return static_cast<std::uint16_t>(~foldChecksum(internetChecksumSum(header.first(kIPv4HeaderLength))));
}

std::uint16_t transportChecksum(Bytes source, Bytes destination, std::uint8_t protocol, Bytes segment)
{
    const auto length = static_cast<std::uint32_t>(segment.size());
    const std::uint32_t sum = internetChecksumSum(source) + internetChecksumSum(destination) + (length >> 16)
        + (length & 0xFFFF) + protocol + internetChecksumSum(segment);
    return static_cast<std::uint16_t>(~foldChecksum(sum));
}

std::uint16_t udpChecksumIPv6(Bytes source, Bytes destination, Bytes segment)
{
    const auto checksum = transportChecksum(source, destination, kProtocolUDP, segment);
    // Zero on the wire would mean no checksum; 0xFFFF is the same value in one's complement.
    return checksum == 0 ? 0xFFFF : checksum;
}

} // namespace vantrel
