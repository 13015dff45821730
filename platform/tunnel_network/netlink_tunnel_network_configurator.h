#pragma once

#include "core/kit/async_mutex.h"
#include "platform/dns_settings/split_dns.h"
#include "platform/tunnel_network/netlink_tunnel_link.h"
#include "platform/tunnel_network/tunnel_network_configurator.h"

#include <memory>

namespace vantrel {

// The Linux configurator: addresses, routes and policy rules over rtnetlink, DNS through a SplitDns
// backend. It remembers exactly what it applied, so each apply only sends the difference and a tear-down
// removes no more than that.
class NetlinkTunnelNetworkConfigurator final : public TunnelNetworkConfigurator
{
public:
    NetlinkTunnelNetworkConfigurator(TunnelRoutingOptions options, std::unique_ptr<SplitDns> splitDns);

    QCoro::Task<std::optional<QString>> applySettings(QString linkName, TunnelNetworkSettings settings) override;
    QCoro::Task<std::optional<QString>> tearDown() override;

private:
    std::optional<QString> applyLinkState(const TunnelLinkState& wanted);
    std::optional<QString> removeFromLink(TunnelLinkState gone);
    QCoro::Task<std::optional<QString>> applyDns(std::optional<DNSSettings> wanted);

    AsyncMutex m_mutex;
    NetlinkTunnelLink m_link;
    std::unique_ptr<SplitDns> m_splitDns;
    int m_linkIndex = 0; // 0: nothing applied to any link yet
    TunnelLinkState m_applied;
    std::optional<DNSSettings> m_appliedDns;
};

} // namespace vantrel
