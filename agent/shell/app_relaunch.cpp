/*
 * Releases the instance lock, grants termination, has the service manager start the replacement,
 * and calls the exit callback with 0 without looking at how that start went.
 */
#include "agent/shell/app_relaunch.h"

#include "agent/shell/agent_paths.h"
#include "agent/shell/quit_policy.h"
#include "agent/shell/single_instance.h"

namespace vantrel {

void relaunchReplacement(
    UserServiceManager& services, const QString& appFolder, const std::function<void(int status)>& exit)
{
    releaseInstanceLock();
    setAllowTermination(true);
    const QString unit = QLatin1String(kLaunchAgentUnit);
    if (services.runsInUnit(unit))
        services.restartWithoutWaiting(unit);
    else
        services.startInOwnScope(appFolder + u'/' + QLatin1String(kAgentProgramName), {});
    exit(0);
}

} // namespace vantrel
