#pragma once

#include "core/kit/async_mutex.h"
#include "platform/dns_settings/split_dns.h"
#include "platform/tunnel_network/netlink_tunnel_link.h"
#include "platform/tunnel_network/tunnel_network_configurator.h"

#include <memory>

namespace vantrel {

// The Linux configurator: addresses, routes and policy rules over rtnetlink, DNS through a SplitDns
// backend. It remembers exactly what it applied, so each apply only sends the difference and a tear-down
// removes no more than that; the first apply of a tunnel removes the rules and routes of its table that
// an earlier run left.
class NetlinkTunnelNetworkConfigurator final : public TunnelNetworkConfigurator
{
public:
    NetlinkTunnelNetworkConfigurator(TunnelRoutingOptions options, std::unique_ptr<SplitDns> splitDns);

    QCoro::Task<std::optional<QString>> applySettings(QString linkName, TunnelNetworkSettings settings) override;
    QCoro::Task<std::optional<QString>> tearDown() override;

    // Removes what an earlier run left when it was killed before its tear-down: the policy rules and routes
    // of the tunnel's table and split DNS that outlives the process. Starting the tunnel removes the rules
    // and routes by itself; this is for the daemon's start. Answers the first error text.
    QCoro::Task<std::optional<QString>> removeLeftovers();

private:
    std::optional<QString> applyLinkState(const TunnelLinkState& wanted);
    std::optional<QString> removeFromLink(TunnelLinkState gone);
    QCoro::Task<std::optional<QString>> applyDns(std::optional<DNSSettings> wanted);

    AsyncMutex m_mutex;
    NetlinkTunnelLink m_link;
    std::unique_ptr<SplitDns> m_splitDns;
    int m_linkIndex = 0; // 0: nothing applied to any link yet
    TunnelLinkState m_applied;
    // A fingerprint: the applied domain list can be long, and the resolver holds it already.
    std::optional<QByteArray> m_appliedDns;
};

} // namespace vantrel
