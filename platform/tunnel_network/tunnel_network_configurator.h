#pragma once

#include "platform/tunnel_network/tunnel_network_settings.h"

#include <QString>

#include <qcorotask.h>

#include <optional>

namespace vantrel {

// Puts a tunnel's network settings onto its link. Calls are serialised in arrival order.
class TunnelNetworkConfigurator
{
public:
    virtual ~TunnelNetworkConfigurator() = default;

    // Brings the link named `linkName` to `settings`: adds what is new since the last apply, removes what
    // is gone and leaves what is unchanged alone. The link itself is never recreated. Answers none on
    // success, else the error text; what did get applied is remembered either way.
    virtual QCoro::Task<std::optional<QString>> applySettings(QString linkName, TunnelNetworkSettings settings) = 0;

    // Removes everything the applies added. Answers none when all of it is gone, else the first error
    // text; what could not be removed is tried again by the next tear-down.
    virtual QCoro::Task<std::optional<QString>> tearDown() = 0;
};

} // namespace vantrel
