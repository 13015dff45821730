#pragma once

#include "platform/dns_settings/dns_settings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

// Addresses are in their text forms, as the provider writes them.
struct IPv4Route
{
    QString destinationAddress;
    QString destinationSubnetMask;

    bool operator==(const IPv4Route&) const = default;
};

struct IPv4Settings
{
    QStringList addresses;
    QStringList subnetMasks; // one per address
    QList<IPv4Route> includedRoutes;

    bool operator==(const IPv4Settings&) const = default;
};

struct IPv6Route
{
    QString destinationAddress;
    int destinationNetworkPrefixLength = 128;

    bool operator==(const IPv6Route&) const = default;
};

struct IPv6Settings
{
    QStringList addresses;
    QList<int> networkPrefixLengths; // one per address
    QList<IPv6Route> includedRoutes;

    bool operator==(const IPv6Settings&) const = default;
};

// What the tunnel asks of the system's network configuration. Anything absent is left alone.
struct TunnelNetworkSettings
{
    // The tunnel's peer; a TUN link has no peer to configure, so backends only carry it along.
    QString tunnelRemoteAddress;
    std::optional<IPv4Settings> ipv4Settings;
    std::optional<IPv6Settings> ipv6Settings;
    std::optional<DNSSettings> dnsSettings;

    bool operator==(const TunnelNetworkSettings&) const = default;
};

} // namespace vantrel
