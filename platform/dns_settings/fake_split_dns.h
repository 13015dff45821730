#pragma once

#include "platform/dns_settings/split_dns.h"

#include <QList>

namespace vantrel {

// Records applies and reverts; answers `failure` when it is set.
class FakeSplitDns final : public SplitDns
{
public:
    struct Apply
    {
        int linkIndex = 0;
        DNSSettings settings;
    };

    QCoro::Task<std::optional<QString>> apply(int linkIndex, DNSSettings settings) override
    {
        applies.append({linkIndex, std::move(settings)});
        co_return failure;
    }

    QCoro::Task<std::optional<QString>> revert(int linkIndex) override
    {
        reverts.append(linkIndex);
        co_return failure;
    }

    QList<Apply> applies;
    QList<int> reverts;
    std::optional<QString> failure;
};

} // namespace vantrel
