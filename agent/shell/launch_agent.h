#pragma once

#include "platform/user_units/user_service_manager.h"

#include <QString>

namespace vantrel {

// The texts the agent registers itself with; the executable path is their only variable part, so two texts
// for one path are identical.
QString launchAgentUnitText(const QString& executable);
QString loginItemText(const QString& executable);

// The running program's path; empty when it cannot be read.
QString launchAgentExecutablePath();

// The login item (an XDG autostart entry) and the launch agent (a systemd user unit that restarts the agent
// after a failure). The package's twins of both, for every user, replace this user's.
class LaunchAgent final
{
public:
    explicit LaunchAgent(UserServiceManager& services);

    // At launch, after the instance lock: the login item, then this user's unit, each unless the package's twin
    // exists.
    void install(const QString& executable);
    // For a copy started by the system outside the launch agent's unit (an autostart entry that a session without
    // the graphical session's units ran): asks the user's service manager to run the agent in the unit instead,
    // with this session's display, so that one copy runs and it is restarted after a crash. True when the unit
    // runs the agent now; this copy then ends.
    bool handOverToUnit();
    // Writes this user's unit when its text differs, then reloads and enables it. Never stops or starts it:
    // the agent may be running in it.
    void writeUnit(const QString& executable);
    void deleteUserUnit();
    // Asks the service manager to stop this user's unit, without waiting for it.
    void bootout();
    void removeUserLaunchAgent(bool bootout);
    // Removes the login item, then `removeUserLaunchAgent`.
    void unregisterLoginItem(bool bootout);

private:
    UserServiceManager& m_services;
};

} // namespace vantrel
