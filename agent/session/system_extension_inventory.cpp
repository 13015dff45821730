/*
 * Finds out which enabled daemon build is installed and compares it with the agent's own.
 * replaceExtensionBeforeRemoval() joins the two: it activates the agent's build only on a
 * difference and then waits for the request's end.
 */
#include "agent/session/system_extension_inventory.h"

#include "agent/session/system_extension_service.h"
#include "core/kit/build_settings.h"
#include "core/kit/with_timeout.h"

using namespace std::chrono_literals;

namespace vantrel {

namespace {

constexpr std::chrono::seconds kReplacementInventoryTimeout {10};

} // namespace

SystemExtensionInventory::SystemExtensionInventory(DaemonServiceManager* manager, Clock* clock)
    : m_manager(manager ? manager : &SystemExtensionService::shared().manager())
    , m_clock(clock)
{ }

QCoro::Task<QStringList> SystemExtensionInventory::enabledBuilds(std::chrono::milliseconds timeout)
{
    auto lookup = m_manager->installedDaemon();
    const auto answer = co_await withTimeout(std::move(lookup), timeout, m_clock);
    QStringList builds;
    // Three checks in turn: the lookup finished in time, it found a daemon, and that daemon is
    // enabled. The list thus holds one build at most.
    if (answer && *answer && (*answer)->enabled)
        builds.append((*answer)->build);
    co_return builds;
}

std::optional<QString> embeddedExtensionBuild()
{
    const QString build = QLatin1String(build::kBuildNumber);
    return build.isEmpty() ? std::nullopt : std::optional(build);
}

bool embeddedBuildDiffers(const QStringList& builds, const std::optional<QString>& embedded)
{
    if (!embedded)
        return false;
    // Installed "41" against embedded "42" gives true; an empty list gives false, so nothing is
    // activated.
    return std::any_of(builds.begin(), builds.end(), [&](const QString& build) { return build != *embedded; });
}

QCoro::Task<> replaceExtensionBeforeRemoval(SystemExtensionInventory inventory, SystemExtensionActivator::Submit submit)
{
    const QStringList builds = co_await inventory.enabledBuilds(kReplacementInventoryTimeout);
    if (embeddedBuildDiffers(builds, embeddedExtensionBuild())) {
        // Lives in the coroutine's frame until the wait ends, which keeps the request's callbacks
        // working.
        SystemExtensionActivator activator(std::move(submit));
        co_await activator.activateToEnd();
    }
}

} // namespace vantrel
