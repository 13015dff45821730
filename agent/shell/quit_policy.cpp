/*
 * Keeps two process-wide flags and answers two questions: a termination request passes when the
 * flag was raised beforehand or when it names a reason, and a launch counts as the user's unless
 * the system's argument is present.
 */
#include "agent/shell/quit_policy.h"

namespace vantrel {

namespace {

bool g_allowTermination = false;
bool g_dockVisible = false;

} // namespace

bool allowTermination()
{
    return g_allowTermination;
}

void setAllowTermination(bool allow)
{
    g_allowTermination = allow;
}

bool dockVisible()
{
    return g_dockVisible;
}

void setDockVisible(bool visible)
{
    g_dockVisible = visible;
}

bool shouldAllowTermination(std::optional<QuitReason> reason)
{
    return g_allowTermination || reason.has_value();
}

bool isLaunchedByUser(const QStringList& arguments)
{
    return !arguments.contains(QLatin1String(kLaunchedBySystemArgument));
}

} // namespace vantrel
