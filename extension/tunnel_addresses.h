#pragma once

#include "extension/doh_bootstrap.h"

namespace vantrel {

// The addresses the tunnel answers DNS as. The tunnel settings route exactly these into the tunnel.
inline constexpr IPv4Address kTunnelDNSIPv4 {198, 18, 0, 1};
inline constexpr IPv6Address kTunnelDNSIPv6 {0xfd, 0x56, 0x61, 0x6e, 0x74, 0x72, 0x65, 0x6c, 0, 0, 0, 0, 0, 0, 0, 1};

// Whether a 4- or 16-byte address is one the tunnel routes into itself: its DNS addresses or a bootstrap
// address. Nothing sent to such an address ever leaves the tunnel.
bool isRoutedIntoTunnel(Bytes address);

} // namespace vantrel
