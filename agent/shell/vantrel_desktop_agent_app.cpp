#include "agent/shell/vantrel_desktop_agent_app.h"

#include "agent/session/app_session.h"
#include "agent/session/background_session_storage.h"
#include "agent/session/crash_reporting.h"
#include "agent/session/process_flags.h"
#include "agent/shell/application_entry.h"
#include "agent/shell/quit_policy.h"
#include "agent/views/app_scenes.h"
#include "agent/views/linking/onboarding_scene.h"
#include "agent/views/popover/agent_menu_bar.h"
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/window_sight.h"
#include "core/device_api_client.h"
#include "platform/crash_reports/crash_reporter.h"
#include "platform/logging/logger.h"
#include "platform/process/termination_signals.h"

#include <QApplication>
#include <QDBusConnection>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

const Logger& shellLog()
{
    static const Logger log(u"shell"_s);
    return log;
}

void startCrashReporting()
{
    if (crashReportingStarted() || isTestEnvironment())
        return;
    // Set first, so that no second start can happen whatever the client does.
    markCrashReportingStarted();
    CrashReporter& reporter
        = CrashReporter::startShared([](CrashOptions& options) { configureCrashReporting(options, false); });
    // The agent's requests all go through the main thread's session: the device API and the logos.
    recordHttpBreadcrumbs(DeviceAPIClient::urlSession(), reporter);
}

// Brings the agent's windows to the front; a tray application has no task-bar policy to switch.
void activateApplication()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowType() == Qt::Window) {
            window->raise();
            window->activateWindow();
        }
    }
}

} // namespace

VantrelDesktopAgentApp::VantrelDesktopAgentApp(std::shared_ptr<BackgroundSessionStorage> sessionStorage)
    : m_sessionEnd(QDBusConnection::systemBus(), QDBusConnection::sessionBus())
    // Called once the quit policy grants the end: unlike quit(), exit() lets no window refuse it.
    , m_quit(m_sessionEnd, m_userServices, [] { QCoreApplication::exit(0); })
    , m_launchServices({&m_quit, &m_userServices, &m_uninstallServices, [this] { m_installsContextMenu = true; }})
    , m_delegate(m_launchServices, AppDelegate::Launch::current())
    , m_appearance(m_desktopSettings, ViewEnvironment::current())
{
    // Closing the onboarding window never ends the agent by itself.
    QApplication::setQuitOnLastWindowClosed(false);
    // Desktops find the application entry of the agent's windows by this name.
    QGuiApplication::setDesktopFileName(QLatin1String(kApplicationEntryName));
    m_quit.start(&watchTerminationSignals);
    AppScenes::shared().setDockPresence([](bool visible) {
        setDockVisible(visible);
        if (visible)
            activateApplication();
    });

    startCrashReporting();
    registerBrandFonts();
    m_coverWatch = WindowCoverWatch::forPlatform(
        [](QWindow* window, bool covered) { WindowSight::shared().setCovered(window, covered); });

    AppSessionEnvironment environment = AppSessionEnvironment::production();
    m_sessionStorage = std::move(sessionStorage);
    environment.sessionStorage = m_sessionStorage;
    m_session = std::make_unique<AppSession>(std::move(environment));
    AppScenes::shared().declareWindow(
        AppScenes::kOnboardingWindow, [session = m_session.get()] { return makeOnboardingWindow(*session); });
    AppScenes::shared().setClosedByUser(AppScenes::kOnboardingWindow, [this] { onboardingClosedByUser(); });

    // The launch work needs a running event loop: a refused instance ends that loop.
    QTimer::singleShot(0, [this] { finishLaunching(); });
}

VantrelDesktopAgentApp::~VantrelDesktopAgentApp()
{
    // The onboarding window reads the session, so it goes before the session does.
    delete AppScenes::shared().window(AppScenes::kOnboardingWindow);
}

void VantrelDesktopAgentApp::finishLaunching()
{
    if (!m_delegate.didFinishLaunching())
        return;
    // A copy that hands over to the running agent and ends never asks the keyring, nor shows its prompt.
    m_sessionStorage->start();
    // The scenes come once this copy is the agent: a copy that ends itself shows nothing and starts no work.
    m_menuBar = std::make_unique<AgentMenuBar>(*m_session);
    if (m_installsContextMenu)
        m_menuBar->installContextMenu();
    // An agent that is not linked yet opens with the onboarding window; an uninstall run shows nothing.
    if (!isUninstallMode() && m_session->destination() == EntitlementGate::Destination::onboarding)
        AppScenes::shared().openWindow(AppScenes::kOnboardingWindow);
}

// The application entry and the next login start it again, with the onboarding window.
void VantrelDesktopAgentApp::onboardingClosedByUser()
{
    if (!m_menuBar || !m_menuBar->endsWhenOnboardingCloses())
        return;
    shellLog().notice(u"onboarding closed without a tray or a link; the agent ends until it is opened again"_s);
    setAllowTermination(true);
    m_quit.requestTermination(std::nullopt);
}

} // namespace vantrel
