#pragma once

#include "platform/dns_settings/split_dns.h"

#include <QDBusConnection>

namespace vantrel {

// Split DNS through systemd-resolved's per-link settings: the servers, every match domain as a
// routing-only domain, and no default route, so that resolved sends nothing else over the link.
class ResolvedSplitDns final : public SplitDns
{
public:
    // `bus`: the system bus in the daemon; tests pass a private one.
    explicit ResolvedSplitDns(QDBusConnection bus);

    QCoro::Task<std::optional<QString>> apply(int linkIndex, DNSSettings settings) override;
    QCoro::Task<std::optional<QString>> revert(int linkIndex) override;

private:
    QCoro::Task<std::optional<QString>> call(QString method, QVariantList arguments);

    QDBusConnection m_bus;
};

} // namespace vantrel
