#pragma once

#include "platform/user_units/user_service_manager.h"

#include <QString>

#include <functional>

namespace vantrel {

// Starts the copy that replaced the agent's application folder and ends this one with status 0. The
// instance lock goes first, or the new copy would refuse itself. Inside the launch agent's unit the
// service manager restarts the unit; anywhere else the new copy gets a scope of its own, since a copy
// started from here would end with this process's unit.
void relaunchReplacement(
    UserServiceManager& services, const QString& appFolder, const std::function<void(int status)>& exit);

} // namespace vantrel
