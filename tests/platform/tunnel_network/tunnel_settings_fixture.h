/*
 * Builds one fixed settings value for tests: a single-host address per IP family, DNS servers on
 * those same addresses and, on request, extra routes to a set of public DNS addresses.
 */
#pragma once

#include "platform/tunnel_network/tunnel_network_settings.h"

namespace vantrel::test {

// The tunnel's settings as the provider builds them, with or without the resolver's bootstrap routes.
inline TunnelNetworkSettings tunnelSettings(bool bootstrapRoutes, QStringList matchDomains)
{
    // The all-ones mask is a /32, so each IPv4 route built with it covers exactly one address, as
    // prefix length 128 does for IPv6.
    const QString host = QStringLiteral("255.255.255.255");
    IPv4Settings ipv4 {{QStringLiteral("198.18.0.1")}, {host}, {{QStringLiteral("198.18.0.1"), host}}};
    IPv6Settings ipv6 {
        {QStringLiteral("fd56:616e:7472:656c::1")}, {128}, {{QStringLiteral("fd56:616e:7472:656c::1"), 128}}};
    if (bootstrapRoutes) {
        for (const char* address : {"8.8.8.8", "8.8.4.4", "8.8.8.53"})
            ipv4.includedRoutes.append({QString::fromLatin1(address), host});
        for (const char* address :
            {"2001:4860:4860::8888", "2001:4860:4860::8844", "2001:4860:4860::64", "2001:4860:4860::6464"})
            ipv6.includedRoutes.append({QString::fromLatin1(address), 128});
    }
    DNSSettings dns {
        {QStringLiteral("198.18.0.1"), QStringLiteral("fd56:616e:7472:656c::1")}, std::move(matchDomains), true};
    return {QStringLiteral("198.18.0.1"), ipv4, ipv6, dns};
}

} // namespace vantrel::test
