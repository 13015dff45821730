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
// after a failure). A machine-wide twin of the unit in the administrator's unit folder replaces this user's.
class LaunchAgent final
{
public:
    explicit LaunchAgent(UserServiceManager& services);

    // At launch, after the instance lock: the login item, then this user's unit unless the twin exists.
    void install(const QString& executable);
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
