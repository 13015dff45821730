#pragma once

#include "extension/packet_codec.h"

#include <vector>

namespace vantrel {

using PacketBuffer = std::vector<std::uint8_t>;

// Reply packets to a UDP query packet: addresses and ports swapped, hop limit 64, fragment fields zero.
// Nothing when the query packet is too short or the payload does not fit the 16-bit length fields.
std::optional<PacketBuffer> makeIPv4UDPReply(Bytes query, Bytes payload);
std::optional<PacketBuffer> makeIPv6UDPReply(Bytes query, Bytes payload);
// Picks the builder by the query's kind; nothing for a packet that is not UDP.
std::optional<PacketBuffer> makeUDPReply(Bytes query, Bytes payload);

// The NXDOMAIN reply packet to a DNS query packet; nothing for anything but a UDP packet long enough to hold
// a DNS header.
std::optional<PacketBuffer> makeNXDomainReply(Bytes query);
// The same reply written into `reply`, which must be at least as long as `query`: answers its length, 0 when
// there is none.
std::size_t writeNXDomainReply(Bytes query, std::span<std::uint8_t> reply);

} // namespace vantrel
