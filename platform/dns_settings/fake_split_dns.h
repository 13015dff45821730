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
        // A copy: g++ 12 moves a member named by co_return.
        const std::optional<QString> answer = failure;
        co_return answer;
    }

    QCoro::Task<std::optional<QString>> revert(int linkIndex) override
    {
        reverts.append(linkIndex);
        const std::optional<QString> answer = failure;
        co_return answer;
    }

    QList<Apply> applies;
    QList<int> reverts;
    std::optional<QString> failure;
};

} // namespace vantrel
