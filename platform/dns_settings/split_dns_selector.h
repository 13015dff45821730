#pragma once

#include "platform/dns_settings/resolved_presence.h"
#include "platform/dns_settings/split_dns.h"

#include <functional>
#include <memory>

namespace vantrel {

// Split DNS through systemd-resolved while it runs, else through the dnsmasq backend. When dnsmasq cannot
// take the settings either, the error says that no split-DNS service is reachable, and one clear line logs
// it until a service takes settings again. Once resolved appears, `onResolvedAppeared` runs, so that a
// tunnel that could not start tries again.
class SplitDnsSelector final : public SplitDns
{
public:
    SplitDnsSelector(std::unique_ptr<ResolvedPresence> presence, std::unique_ptr<SplitDns> resolved,
        std::unique_ptr<SplitDns> dnsmasq);

    // Learns whether resolved runs and starts watching it; before the first apply.
    QCoro::Task<> start(std::function<void()> onResolvedAppeared);

    QCoro::Task<std::optional<QString>> apply(int linkIndex, DNSSettings settings) override;
    // Through the backend that applied last.
    QCoro::Task<std::optional<QString>> revert(int linkIndex) override;
    // Of both backends: an earlier run may have used either.
    QCoro::Task<std::optional<QString>> removeLeftovers() override;

private:
    void resolvedChanged(bool running);

    std::unique_ptr<ResolvedPresence> m_presence;
    std::unique_ptr<SplitDns> m_resolved;
    std::unique_ptr<SplitDns> m_dnsmasq;
    std::function<void()> m_onResolvedAppeared;
    bool m_resolvedRuns = false;
    SplitDns* m_applied = nullptr;
    bool m_unreachableLogged = false;
};

} // namespace vantrel
