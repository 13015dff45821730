#pragma once

#include "platform/tunnel_network/tunnel_network_settings.h"

#include <QHostAddress>
#include <QList>
#include <QString>

#include <variant>

namespace vantrel {

enum class IpFamily { v4, v6 };

struct IpPrefix
{
    QHostAddress address;
    int length = 0;

    IpFamily family() const;
    QString toString() const;
    bool operator==(const IpPrefix&) const = default;
};

// What the tunnel holds on its link: local addresses, routes into the link in the tunnel's own table, and
// the policy rule of each family that sends unmarked traffic to that table.
struct TunnelLinkState
{
    QList<IpPrefix> addresses;
    QList<IpPrefix> routes;
    QList<IpFamily> ruleFamilies;

    bool isEmpty() const { return addresses.isEmpty() && routes.isEmpty() && ruleFamilies.isEmpty(); }
    bool operator==(const TunnelLinkState&) const = default;
};

// The link state that realises `settings`. The settings' interface addresses become routes into the
// link, never local addresses: the kernel would answer a local address itself and the tunnel would never
// see the packets. The link gets the next address after the first of each family instead, as the source
// of what it sends. Answers the error text when the settings do not parse.
std::variant<TunnelLinkState, QString> planTunnelLink(const TunnelNetworkSettings& settings);

struct TunnelLinkChanges
{
    TunnelLinkState toAdd;
    TunnelLinkState toRemove;
};

// What to add to and remove from `applied` to reach `wanted`; what both hold is left out of both.
TunnelLinkChanges diffTunnelLink(const TunnelLinkState& applied, const TunnelLinkState& wanted);

} // namespace vantrel
