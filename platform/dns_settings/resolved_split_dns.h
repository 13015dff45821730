#pragma once

#include "platform/dns_settings/split_dns.h"

#include "platform/system_bus/bus_connection.h"

#include <memory>

namespace vantrel {

// Split DNS through systemd-resolved's per-link settings: the servers, every match domain as a
// routing-only domain, and no default route, so that resolved sends nothing else over the link.
class ResolvedSplitDns final : public SplitDns
{
public:
    // `bus`: the system bus in the daemon; tests pass a private one.
    explicit ResolvedSplitDns(std::shared_ptr<BusConnection> bus);

    QCoro::Task<std::optional<QString>> apply(int linkIndex, DNSSettings settings) override;
    QCoro::Task<std::optional<QString>> revert(int linkIndex) override;

private:
    // One of resolved's manager methods, to fill in; none without a bus.
    BusMessage managerCall(const char* method) const;
    // Sends a call to `member` that was `built` in full; the error as text.
    QCoro::Task<std::optional<QString>> send(const char* member, BusMessage message, bool built);

    std::shared_ptr<BusConnection> m_bus;
};

} // namespace vantrel
