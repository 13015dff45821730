/*
 * Carries out the delegate's launch calls by passing them on to the agent's own components. The
 * parts given at construction supply the quit controller, the service manager, the uninstall
 * services and the tray menu installer; the rest comes from shared objects and free functions. The
 * one object kept between calls is the reopen listener, which listenForReopen creates and
 * relaunchReplacement closes before the new copy is started.
 */
#include "agent/shell/desktop_launch_services.h"

#include "agent/shell/agent_paths.h"
#include "agent/shell/agent_updater.h"
#include "agent/shell/app_relaunch.h"
#include "agent/shell/launch_agent.h"
#include "agent/shell/single_instance.h"
#include "agent/shell/uninstaller.h"
#include "agent/views/app_scenes.h"
#include "agent/views/popover/uninstall_relaunch.h"
#include "core/kit/paths.h"
#include "platform/accounts/user_accounts.h"

#include <QCoreApplication>

using namespace std::chrono_literals;

namespace vantrel {

DesktopLaunchServices::DesktopLaunchServices(Parts parts)
    : m_parts(std::move(parts))
{ }

void DesktopLaunchServices::applyDockPresence(bool visible)
{
    AppScenes::shared().setDockVisible(visible);
}

void DesktopLaunchServices::runUninstall(bool commandLine)
{
    // Runs on by itself and ends the process when done.
    vantrel::runUninstall(commandLine, m_parts.uninstallServices, showUninstallProblem);
}

bool DesktopLaunchServices::handOverToLaunchAgent()
{
    // A temporary LaunchAgent is enough, as its only member is a reference to the service manager.
    return LaunchAgent(*m_parts.userServices).handOverToUnit();
}

bool DesktopLaunchServices::acquireInstanceLock()
{
    // The qualifier selects the free function; without it this method would call itself.
    return vantrel::acquireInstanceLock();
}

void DesktopLaunchServices::notifyReopen()
{
    sendReopen(reopenSocketFile(), 5s);
}

void DesktopLaunchServices::listenForReopen(std::function<void()> onReopen)
{
    m_reopenListener = std::make_unique<ReopenListener>(std::move(onReopen));
    // A listener that cannot listen is dropped, and the agent runs on without hearing reopen
    // requests.
    if (!m_reopenListener->listen(reopenSocketFile()))
        m_reopenListener.reset();
}

void DesktopLaunchServices::requestTermination()
{
    // No reason goes with the request, so the delegate calls setAllowTermination(true) beforehand.
    m_parts.quit->requestTermination(std::nullopt);
}

void DesktopLaunchServices::installLaunchAgent()
{
    LaunchAgent(*m_parts.userServices).install(launchAgentExecutablePath());
}

void DesktopLaunchServices::installStatusItemMenu()
{
    m_parts.installStatusItemMenu();
}

ManagedAgentConfig::State DesktopLaunchServices::readManagedConfig()
{
    return readManagedConfigState();
}

bool DesktopLaunchServices::canWriteAppFolder()
{
    return vantrel::canWriteAppFolder(paths::appFolder());
}

bool DesktopLaunchServices::isAdminUser()
{
    return vantrel::isAdminUser(realUserId());
}

void DesktopLaunchServices::startUpdater()
{
    AgentUpdater::shared().start(std::make_unique<NullSoftwareUpdater>());
}

void DesktopLaunchServices::relaunchReplacement()
{
    // Closing removes the socket file, which is the replacement's from here on.
    m_reopenListener.reset();
    // QCoreApplication::exit() only tells the event loop to stop, so this call returns and the
    // process ends after control is back in the loop.
    vantrel::relaunchReplacement(
        *m_parts.userServices, paths::appFolder(), [](int status) { QCoreApplication::exit(status); });
}

} // namespace vantrel
