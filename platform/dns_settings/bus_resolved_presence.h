#pragma once

#include "platform/dns_settings/resolved_presence.h"
#include "platform/system_bus/bus_connection.h"

#include <memory>

namespace vantrel {

// systemd-resolved's name on the system bus, "org.freedesktop.resolve1": it runs while the name has an owner.
// Without a bus it never runs.
class BusResolvedPresence final : public ResolvedPresence
{
public:
    explicit BusResolvedPresence(std::shared_ptr<BusConnection> bus);

    QCoro::Task<bool> watch(std::function<void(bool running)> onChange) override;

private:
    std::shared_ptr<BusConnection> m_bus;
    BusSlot m_ownerChanges;
};

} // namespace vantrel
