#pragma once

#include "platform/tunnel_network/tunnel_network_configurator.h"

#include <QList>

namespace vantrel {

// Records every apply; answers `failure` when it is set.
class FakeTunnelNetworkConfigurator final : public TunnelNetworkConfigurator
{
public:
    struct Apply
    {
        QString linkName;
        TunnelNetworkSettings settings;
    };

    QCoro::Task<std::optional<QString>> applySettings(QString linkName, TunnelNetworkSettings settings) override
    {
        applies.append({std::move(linkName), std::move(settings)});
        // A copy: g++ 12 moves a member named by co_return.
        const std::optional<QString> answer = failure;
        co_return answer;
    }

    QCoro::Task<std::optional<QString>> tearDown() override
    {
        ++tearDowns;
        const std::optional<QString> answer = failure;
        co_return answer;
    }

    QList<Apply> applies;
    std::optional<QString> failure;
    int tearDowns = 0;
};

} // namespace vantrel
