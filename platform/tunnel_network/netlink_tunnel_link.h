#pragma once

#include "core/kit/build_settings.h"
#include "platform/netlink/netlink_socket.h"
#include "platform/tunnel_network/tunnel_link_plan.h"

#include <QString>

#include <optional>

namespace vantrel {

// Where the tunnel's routes live and how traffic that must not enter the tunnel is told apart: packets
// carrying `bypassMark` (the daemon's own relay sockets set it with SO_MARK) skip the tunnel's table and
// take the main table's routes.
struct TunnelRoutingOptions
{
    quint32 routingTable = 19818;
    quint32 bypassMark = build::kDNSRelaySocketMark;
    quint32 rulePriority = 19818;
};

// The rtnetlink requests for one tunnel link. Each request is acknowledged; failures come back as text.
// Removing something that is already gone counts as success.
class NetlinkTunnelLink final
{
public:
    explicit NetlinkTunnelLink(TunnelRoutingOptions options)
        : m_options(options)
    { }

    const TunnelRoutingOptions& options() const { return m_options; }

    // The interface index of `name` in this thread's network namespace; none when there is no such link.
    static std::optional<int> linkIndex(const QString& name);

    std::optional<QString> setUp(int linkIndex);
    std::optional<QString> addAddress(int linkIndex, const IpPrefix& address);
    std::optional<QString> removeAddress(int linkIndex, const IpPrefix& address);
    std::optional<QString> addRoute(int linkIndex, const IpPrefix& route);
    std::optional<QString> removeRoute(int linkIndex, const IpPrefix& route);
    std::optional<QString> addRule(IpFamily family);
    std::optional<QString> removeRule(IpFamily family);
    // Removes every rule at the configured priority that leads to the table for traffic without the mark,
    // and every route of the table, whatever added them: what an earlier run killed before its tear-down left.
    std::optional<QString> removeLeftovers();

private:
    TunnelRoutingOptions m_options;
    NetlinkSocket m_socket;
};

} // namespace vantrel
