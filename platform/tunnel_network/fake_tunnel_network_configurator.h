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
        co_return failure;
    }

    QCoro::Task<std::optional<QString>> tearDown() override
    {
        ++tearDowns;
        co_return failure;
    }

    QList<Apply> applies;
    std::optional<QString> failure;
    int tearDowns = 0;
};

} // namespace vantrel
