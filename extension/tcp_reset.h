#pragma once

#include "extension/udp_reply.h"

namespace vantrel {

// The reset that refuses a TCP segment read from the tunnel: 40 bytes for IPv4, 60 for IPv6, no payload
// and no options. Nothing for a segment that carries RST, is truncated or has an invalid data offset.
std::optional<PacketBuffer> makeTCPReset(Bytes segment);

} // namespace vantrel
