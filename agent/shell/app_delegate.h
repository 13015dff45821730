#pragma once

#include "agent/shell/app_launch_services.h"
#include "agent/shell/app_removal_watcher.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

namespace vantrel {

// Decides at launch whether this process is the agent: one instance per user, registered to start at login,
// watching its application folder, updating itself when it may, and bringing a surface up when the user
// started it. Main thread only; one per process.
class AppDelegate final
{
public:
    static constexpr std::chrono::seconds kRemovalSettleDelay {3};

    struct Launch
    {
        QStringList arguments;
        bool testEnvironment = false;
        bool uninstallMode = false;
        QString appFolder;

        // This process: its arguments, its flags and the installed application folder.
        static Launch current();
    };

    AppDelegate(AppLaunchServices& services, Launch launch);

    // The launch work, once the event loop runs. False when another instance runs and this one is ending.
    bool didFinishLaunching();
    // The user opened the agent again while this instance runs.
    void handleReopen();
    // The removal watcher's verdict.
    void handleRemoval(AppRemovalWatcher::AfterRemoval decision);

    // Null until the launch starts watching the application folder.
    const AppRemovalWatcher* removalWatcher() const { return m_removalWatcher.get(); }

private:
    void startRemovalWatcher();

    AppLaunchServices& m_services;
    Launch m_launch;
    std::unique_ptr<AppRemovalWatcher> m_removalWatcher;
    bool m_statusItemMenuInstalled = false;
};

} // namespace vantrel
