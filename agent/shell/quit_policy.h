#pragma once

#include <QStringList>

#include <optional>

namespace vantrel {

// Process-wide flags of the agent, main thread only.
//
// Once `allowTermination` is set, any request to end the agent is granted; the refused instance lock, the
// relaunch of a replacement, the updater and the uninstaller set it.
bool allowTermination();
void setAllowTermination(bool allow);

// Whether the agent shows itself as a regular application. On this desktop that is the onboarding window's
// presence, which the window manages itself; the flag records what was asked for.
bool dockVisible();
void setDockVisible(bool visible);

// Why the agent is asked to end, when the request says so.
enum class QuitReason {
    // The user logs out.
    logout,
    // The machine shuts down or restarts.
    shutdown,
    // The user's service manager stops or restarts the agent's unit: a package removal or upgrade, or the
    // user's own "systemctl --user stop".
    unitStop,
};

// Ordinary requests to end the agent (a plain signal, a quit of its own) are refused; a request with a reason
// is let through.
bool shouldAllowTermination(std::optional<QuitReason> reason);

// Autostart and the user unit start the agent with this argument; without it the user launched the agent.
inline constexpr char kLaunchedBySystemArgument[] = "--launched-by-system";
bool isLaunchedByUser(const QStringList& arguments);

} // namespace vantrel
