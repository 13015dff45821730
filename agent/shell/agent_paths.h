#pragma once

#include <QString>

#include <span>

namespace vantrel {

// The launch agent's label; its systemd user unit is "<label>.service".
inline constexpr char kLaunchAgentLabel[] = "ai.vantrel.desktop-agent";
inline constexpr char kLaunchAgentUnit[] = "ai.vantrel.desktop-agent.service";
// The login item: the XDG autostart entry named after the agent's bundle identifier. The package's entry for
// every user is named after the launch agent's label; while it exists, this user's entry is removed, so that
// one entry starts the agent.
inline constexpr char kLoginItemFileName[] = "ai.vantrel.Vantrel-Desktop-Agent.desktop";
inline constexpr char kMachineLoginItemFileName[] = "ai.vantrel.desktop-agent.desktop";
inline constexpr char kInstanceLockFileName[] = "instance.lock";
inline constexpr char kReopenSocketFileName[] = "reopen.sock";
// The agent's program inside its application folder.
inline constexpr char kAgentProgramName[] = "VantrelDesktopAgent";

// Everything the agent puts on the machine outside its application folder, and the package's paths that it
// looks for, in one table: the code that creates these paths, the uninstaller and the system cleanup script
// all follow it.
enum class AgentPathId {
    userUnit,
    userUnitWantsLink,
    loginItem,
    dataFolder,
    settingsFolder,
    machineUnit,
    machineLoginItem,
};

struct AgentPath
{
    enum class Scope {
        // In each user's home folder; the current user's copy follows that user's XDG folders.
        user,
        // One copy for the machine, placed by the package.
        machine,
    };
    enum class Kind { file, folder };

    AgentPathId id;
    Scope scope;
    Kind kind;
    // Relative to a home folder in the default XDG layout (user) or absolute (machine): where the system
    // cleanup script looks for it.
    const char* defaultLocation;
};

std::span<const AgentPath> agentPaths();
const AgentPath& agentPath(AgentPathId id);

// Where the path is for this process: the environment's XDG folders and the overrides of `paths`.
QString agentPathLocation(AgentPathId id);

QString instanceLockFile();
// Where the running instance hears of a second launch: in the agent's folder of the user's runtime folder,
// which the session empties at logout and the uninstaller and the cleanup script remove with the rest.
QString reopenSocketFile();

} // namespace vantrel
