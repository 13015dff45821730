#pragma once

#include "extension/packet_codec.h"

#include <array>

namespace vantrel {

// The public resolver's bootstrap addresses that the tunnel routes to itself while anything is blocked.
// The tunnel settings route exactly these.
using IPv4Address = std::array<std::uint8_t, 4>;
using IPv6Address = std::array<std::uint8_t, 16>;

inline constexpr std::array<IPv4Address, 3> dohBootstrapIPv4 {{
    {8, 8, 8, 8},
    {8, 8, 4, 4},
    {8, 8, 8, 53},
}};

inline constexpr std::array<IPv6Address, 4> dohBootstrapIPv6 {{
    {0x20, 0x01, 0x48, 0x60, 0x48, 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0x88, 0x88},
    {0x20, 0x01, 0x48, 0x60, 0x48, 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0x88, 0x44},
    {0x20, 0x01, 0x48, 0x60, 0x48, 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x64},
    {0x20, 0x01, 0x48, 0x60, 0x48, 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0x64, 0x64},
}};

// Whether a 4- or 16-byte address is one of the bootstrap addresses.
bool isDoHBootstrapAddress(Bytes address);

} // namespace vantrel
