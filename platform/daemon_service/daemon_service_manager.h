#pragma once

#include <QString>

#include <qcorotask.h>

#include <functional>
#include <optional>

namespace vantrel {

// Why installing or removing the daemon's unit did not complete.
struct DaemonServiceError
{
    enum class Code {
        // The helper, the daemon program or its unit is missing from this installation.
        notInstalled,
        // The administrator's authentication was dismissed.
        authorizationDismissed,
        // polkit refused the helper's action.
        notAuthorized,
        // The unit was installed but the daemon never answered with this build.
        wrongBuild,
        // The helper ran and failed.
        helperFailed,
    };

    Code code = Code::helperFailed;
    QString description;

    bool operator==(const DaemonServiceError&) const = default;
};

QString toText(DaemonServiceError::Code code);

// One request to the daemon's system service. The manager answers on the caller's thread: `needsUserApproval`
// at most once while an administrator's authorization is pending, then exactly one of `finished` and `failed`.
struct DaemonServiceRequest
{
    enum class Action { activate, deactivate };

    Action action = Action::activate;
    std::function<void()> needsUserApproval;
    std::function<void()> finished;
    std::function<void(DaemonServiceError)> failed;
};

// The installed daemon as the package left it; reading it needs no privileges.
struct InstalledDaemon
{
    // The build number the installed program reports.
    QString build;
    // Its unit is enabled to start with the system.
    bool enabled = false;

    bool operator==(const InstalledDaemon&) const = default;
};

// Installs, enables and removes the daemon's systemd unit, and reads what is installed.
class DaemonServiceManager
{
public:
    virtual ~DaemonServiceManager() = default;

    virtual void submit(DaemonServiceRequest request) = 0;
    // None when no daemon program is installed or it does not report a build.
    virtual QCoro::Task<std::optional<InstalledDaemon>> installedDaemon() = 0;
};

} // namespace vantrel
