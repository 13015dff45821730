#pragma once

#include "agent/session/system_extension_activator.h"
#include "core/kit/clock.h"
#include "platform/daemon_service/daemon_service_manager.h"

#include <QStringList>

#include <qcorotask.h>

#include <chrono>
#include <optional>

namespace vantrel {

// Reads the builds of the daemon that are installed with their unit enabled. Serves one call.
class SystemExtensionInventory final
{
public:
    explicit SystemExtensionInventory(DaemonServiceManager* manager = nullptr, Clock* clock = &Clock::system());

    // Empty when nothing enabled is installed, the program cannot say its build, or `timeout` passes first.
    QCoro::Task<QStringList> enabledBuilds(std::chrono::milliseconds timeout);

private:
    DaemonServiceManager* m_manager;
    Clock* m_clock;
};

// The daemon build that ships with this agent: both programs are built and packaged together.
std::optional<QString> embeddedExtensionBuild();
// True when an embedded build is known and any listed build differs from it.
bool embeddedBuildDiffers(const QStringList& builds, const std::optional<QString>& embedded);

// Before the uninstaller removes the daemon: when an enabled build that `inventory` finds is not this agent's,
// activate this agent's own through `submit` and wait for that activation's end, an administrator's approval
// included, so that the removal that follows is of a daemon this agent installed and never runs beside it.
QCoro::Task<> replaceExtensionBeforeRemoval(
    SystemExtensionInventory inventory, SystemExtensionActivator::Submit submit);

} // namespace vantrel
