#pragma once

#include "extension/packet_codec.h"

namespace vantrel {

// Sum of the big-endian 16-bit words; an odd last byte is the high byte of a word. Neither folded nor
// complemented.
std::uint32_t internetChecksumSum(Bytes bytes);
// Folds the carries back into 16 bits.
std::uint16_t foldChecksum(std::uint32_t sum);
// The IPv4 header checksum of a 20-byte header whose checksum field is zero.
std::uint16_t ipv4HeaderChecksum(Bytes header);
// Checksum of a transport segment (checksum field zero) with its pseudo-header; `source` and `destination`
// are 4 or 16 bytes.
std::uint16_t transportChecksum(Bytes source, Bytes destination, std::uint8_t protocol, Bytes segment);
// The UDP checksum over IPv6; a result of 0 is sent as 0xFFFF.
std::uint16_t udpChecksumIPv6(Bytes source, Bytes destination, Bytes segment);

} // namespace vantrel
