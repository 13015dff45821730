/*
 * Takes a starting process through launch in a fixed order: dock presence, the test and uninstall
 * exits, handover to the unit, the instance lock, then the work of a running agent. A process that
 * hands over or loses the lock grants termination, requests it and returns false. Once the launch
 * is done, reopen requests raise a surface, and the removal watcher's decision leads to an
 * uninstall or a relaunch.
 */
#include "agent/shell/app_delegate.h"

#include "agent/session/process_flags.h"
#include "agent/session/surface_requests.h"
#include "agent/shell/agent_updater.h"
#include "agent/shell/quit_policy.h"
#include "core/kit/paths.h"

#include <QCoreApplication>

namespace vantrel {

AppDelegate::Launch AppDelegate::Launch::current()
{
    return {QCoreApplication::arguments(), isTestEnvironment(), isUninstallMode(), paths::appFolder()};
}

AppDelegate::AppDelegate(AppLaunchServices& services, Launch launch)
    : m_services(services)
    , m_launch(std::move(launch))
{ }

bool AppDelegate::didFinishLaunching()
{
    // Steers three later steps: only a copy the user did not start tries the handover, and only
    // one the user did start notifies the running instance or raises a surface.
    const bool launchedByUser = isLaunchedByUser(m_launch.arguments);
    m_services.applyDockPresence(dockVisible());
    if (m_launch.testEnvironment)
        return true;
    if (m_launch.uninstallMode) {
        m_services.runUninstall(true);
        return true;
    }
    // The copy an autostart entry started leaves the agent to its unit, which restarts it after a crash.
    if (!launchedByUser && m_services.handOverToLaunchAgent()) {
        // The grant comes before the request, because the request goes through the quit policy.
        setAllowTermination(true);
        m_services.requestTermination();
        return false;
    }
    // False means that another instance holds the lock, so a lock that fails for some other reason
    // does not stop the launch.
    if (!m_services.acquireInstanceLock()) {
        if (launchedByUser)
            m_services.notifyReopen();
        setAllowTermination(true);
        m_services.requestTermination();
        return false;
    }
    m_services.listenForReopen([this] { handleReopen(); });
    m_services.installLaunchAgent();
    startRemovalWatcher();
    if (!m_statusItemMenuInstalled) {
        m_services.installStatusItemMenu();
        m_statusItemMenuInstalled = true;
    }
    const bool unmanaged = m_services.readManagedConfig().kind() == ManagedAgentConfig::State::Case::unmanaged;
    const bool canWrite = m_services.canWriteAppFolder();
    const bool admin = m_services.isAdminUser();
    if (shouldStartUpdater(unmanaged, canWrite, admin))
        m_services.startUpdater();
    if (launchedByUser)
        SurfaceRequests::shared().raise();
    return true;
}

void AppDelegate::handleReopen()
{
    // In these modes the launch returns before it listens for reopen requests, so this guard
    // matters to callers that come here directly.
    if (m_launch.testEnvironment || m_launch.uninstallMode)
        return;
    SurfaceRequests::shared().raise();
}

void AppDelegate::handleRemoval(AppRemovalWatcher::AfterRemoval decision)
{
    switch (decision) {
    case AppRemovalWatcher::AfterRemoval::uninstall:
        m_services.runUninstall(false);
        return;
    case AppRemovalWatcher::AfterRemoval::relaunchReplacement:
        m_services.relaunchReplacement();
        return;
    }
}

void AppDelegate::startRemovalWatcher()
{
    // The watcher is kept only if it started; otherwise removalWatcher() stays null and the launch
    // goes on without it.
    auto watcher = std::make_unique<AppRemovalWatcher>(m_launch.appFolder, kRemovalSettleDelay);
    // The delegate lives as long as the process, so the handler may keep it.
    if (watcher->startWatching([this](AppRemovalWatcher::AfterRemoval decision) { handleRemoval(decision); }))
        m_removalWatcher = std::move(watcher);
    else
        m_removalWatcher.reset();
}

} // namespace vantrel
