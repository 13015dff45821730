#pragma once

#include "agent/shell/app_delegate.h"
#include "agent/shell/desktop_launch_services.h"
#include "agent/shell/quit_controller.h"
#include "agent/shell/system_uninstall_services.h"
#include "agent/views/desktop_appearance.h"
#include "platform/desktop/window_cover_watch.h"
#include "platform/desktop_settings/portal_desktop_settings.h"
#include "platform/session/logind_session_end_monitor.h"
#include "platform/user_units/systemctl_user_service_manager.h"

#include <memory>

namespace vantrel {

class AgentMenuBar;
class AppSession;
class BackgroundSessionStorage;

// The agent as a tray application: owns its delegate, its one session and its scenes, and puts every
// request to end it through the quit policy. One per process, made after the QApplication.
class VantrelDesktopAgentApp final
{
public:
    // `sessionStorage` is the keyring behind the session store; the agent starts reading it once this copy
    // is the agent.
    explicit VantrelDesktopAgentApp(std::shared_ptr<BackgroundSessionStorage> sessionStorage);
    ~VantrelDesktopAgentApp();

private:
    void finishLaunching();
    void onboardingClosedByUser();

    LogindSessionEndMonitor m_sessionEnd;
    SystemctlUserServiceManager m_userServices;
    QuitController m_quit;
    SystemUninstallServices m_uninstallServices;
    DesktopLaunchServices m_launchServices;
    AppDelegate m_delegate;
    // The views follow the desktop's colour scheme and motion setting from before the first one is made.
    PortalDesktopSettings m_desktopSettings;
    DesktopAppearance m_appearance;
    std::shared_ptr<BackgroundSessionStorage> m_sessionStorage;
    std::unique_ptr<AppSession> m_session;
    std::unique_ptr<AgentMenuBar> m_menuBar;
    // Windows covered whole by others count as out of sight for the animations.
    std::unique_ptr<WindowCoverWatch> m_coverWatch;
    // The launch work asks for the tray item's menu before the tray item exists.
    bool m_installsContextMenu = false;
};

} // namespace vantrel
