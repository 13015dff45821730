#pragma once

#include "agent/session/managed_agent_config.h"

#include <functional>

namespace vantrel {

// What the application delegate does to the system while the agent launches; tests record the calls.
class AppLaunchServices
{
public:
    virtual ~AppLaunchServices() = default;

    // The agent's presence in the task switcher.
    virtual void applyDockPresence(bool visible) = 0;
    // Starts the uninstaller on the main thread; it ends the process itself.
    virtual void runUninstall(bool commandLine) = 0;
    // Asks the user's service manager to run the agent in its launch agent's unit, for a copy the system started
    // outside it; true when the unit runs the agent now, and this copy is not needed.
    virtual bool handOverToLaunchAgent() = 0;
    // False only when another instance holds the lock.
    virtual bool acquireInstanceLock() = 0;
    // Tells the instance that holds the lock that the user opened the agent again.
    virtual void notifyReopen() = 0;
    // Calls `onReopen` on the main thread whenever the user opens the agent again while this instance runs.
    virtual void listenForReopen(std::function<void()> onReopen) = 0;
    // Puts a request to end the agent through the quit policy.
    virtual void requestTermination() = 0;
    // The login item and the launch agent.
    virtual void installLaunchAgent() = 0;
    // The tray item's context menu.
    virtual void installStatusItemMenu() = 0;
    virtual ManagedAgentConfig::State readManagedConfig() = 0;
    virtual bool canWriteAppFolder() = 0;
    virtual bool isAdminUser() = 0;
    virtual void startUpdater() = 0;
    // Starts the copy that replaced the application folder and ends this process.
    virtual void relaunchReplacement() = 0;
};

} // namespace vantrel
