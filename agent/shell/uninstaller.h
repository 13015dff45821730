#pragma once

#include "agent/shell/uninstall_services.h"
#include "platform/process/process_control.h"
#include "platform/system_cleanup/system_cleanup.h"
#include "platform/user_units/user_service_manager.h"

#include <QString>

#include <qcorotask.h>

#include <functional>
#include <optional>
#include <sys/types.h>

namespace vantrel {

struct UninstallPlan
{
    bool systemCleanupFirst = false;
    bool removesMachineWideParts = false;
    bool systemCleanupLast = false;

    static UninstallPlan make(bool commandLine, bool belongsToConsoleUser);
    // "UninstallPlan(systemCleanupFirst: true, removesMachineWideParts: true, systemCleanupLast: false)"
    QString description() const;
    bool operator==(const UninstallPlan&) const = default;
};

// The root folder that a root uninstall may delete: a real folder of the product's own (named after it, not a
// symlink, not reached through one) that holds the agent's program.
bool isInstalledAppFolder(const QString& folder);

// Removes the agent and everything it placed on the machine, then ends the process. Command-line runs come
// from "--uninstall" (as root, or as the user through the menus' relaunch); the other run follows the
// application folder into a trash.
class Uninstaller final
{
public:
    struct Environment
    {
        UninstallServices* extension = nullptr;
        SystemCleanup* cleanup = nullptr;
        UserServiceManager* userServices = nullptr;
        ProcessControl* processes = nullptr;
        std::optional<uid_t> consoleUser;
        uid_t realUser = 0;
        // The running program and the application folder.
        QString executable;
        QString appFolder;
        // Ends the process with the status; called once, last.
        std::function<void(int status)> exit;
        // Tells the user why the uninstall stopped and what to do, before the process ends.
        std::function<void(const QString& text)> tell;
    };

    static constexpr std::chrono::seconds kUnlinkTimeout {4};
    static constexpr std::chrono::seconds kDeactivationTimeout {180};
    static constexpr std::chrono::seconds kInventoryTimeout {10};

    explicit Uninstaller(Environment environment);

    QCoro::Task<> run(bool commandLine);

    // Nobody at the console counts as the console user.
    bool belongsToConsoleUser() const;
    void terminateOtherInstances();
    QCoro::Task<> clearExtensionLink();
    void removeUserFiles();
    void moveAppToTrash();

private:
    Environment m_env;
};

// What the user reads when the uninstall stopped before it removed anything.
QString uninstallStoppedText(SystemCleanupResult::Outcome outcome);

// The uninstall with the real system behind it; `extension` comes from the agent's session, `tell` shows the
// user why an uninstall stopped.
QCoro::Task<> runUninstall(
    bool commandLine, UninstallServices* extension, std::function<void(const QString& text)> tell);

} // namespace vantrel
