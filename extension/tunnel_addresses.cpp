#include "extension/tunnel_addresses.h"

#include <algorithm>

namespace vantrel {

bool isRoutedIntoTunnel(Bytes address)
{
    const auto equals = [address](const auto& own) { return std::equal(own.begin(), own.end(), address.begin()); };
    if (address.size() == kTunnelDNSIPv4.size() && equals(kTunnelDNSIPv4))
        return true;
    if (address.size() == kTunnelDNSIPv6.size() && equals(kTunnelDNSIPv6))
        return true;
    return isDoHBootstrapAddress(address);
}

} // namespace vantrel
