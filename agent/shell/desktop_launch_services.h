/*
 * Declares the launch services that act on the real system, using parts the caller supplies. The
 * object copies the Parts struct but does not own what its pointers refer to. It owns only the
 * reopen listener, which lives from listenForReopen until relaunchReplacement or destruction.
 */
#pragma once

#include "agent/shell/app_launch_services.h"
#include "agent/shell/quit_controller.h"
#include "agent/shell/reopen_channel.h"
#include "agent/shell/uninstall_services.h"
#include "platform/user_units/user_service_manager.h"

#include <functional>
#include <memory>

namespace vantrel {

// The application delegate's launch work on this desktop: the real lock, units, updater and uninstaller.
class DesktopLaunchServices final : public AppLaunchServices
{
public:
    struct Parts
    {
        // The quit controller and the service manager are dereferenced without a null check, so
        // both must be set and must outlive this object.
        QuitController* quit = nullptr;
        UserServiceManager* userServices = nullptr;
        UninstallServices* uninstallServices = nullptr;
        // Gives the tray item its context menu.
        std::function<void()> installStatusItemMenu;
    };

    explicit DesktopLaunchServices(Parts parts);

    void applyDockPresence(bool visible) override;
    void runUninstall(bool commandLine) override;
    bool handOverToLaunchAgent() override;
    bool acquireInstanceLock() override;
    void notifyReopen() override;
    void listenForReopen(std::function<void()> onReopen) override;
    void requestTermination() override;
    void installLaunchAgent() override;
    void installStatusItemMenu() override;
    ManagedAgentConfig::State readManagedConfig() override;
    bool canWriteAppFolder() override;
    bool isAdminUser() override;
    void startUpdater() override;
    void relaunchReplacement() override;

private:
    Parts m_parts;
    // Null before listenForReopen, after a listen that failed, and once relaunchReplacement has
    // begun.
    std::unique_ptr<ReopenListener> m_reopenListener;
};

} // namespace vantrel
