#pragma once

#include "platform/dns_settings/resolved_presence.h"

#include <QDBusConnection>

#include <memory>

class QDBusServiceWatcher;

namespace vantrel {

// systemd-resolved's name on the system bus, "org.freedesktop.resolve1": it runs while the name has an owner.
// Without a bus it never runs.
class BusResolvedPresence final : public ResolvedPresence
{
public:
    static inline const QString kServiceName = QStringLiteral("org.freedesktop.resolve1");

    explicit BusResolvedPresence(QDBusConnection bus);
    ~BusResolvedPresence() override;

    QCoro::Task<bool> watch(std::function<void(bool running)> onChange) override;

private:
    QDBusConnection m_bus;
    std::unique_ptr<QDBusServiceWatcher> m_watcher;
};

} // namespace vantrel
