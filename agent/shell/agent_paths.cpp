/*
 * Answers where the agent's files are in two ways: a constant table holds each path's default
 * location, and `agentPathLocation` computes the place for this process from `paths`. Both are
 * looked up by `AgentPathId`. The lock and socket helpers append a file name to a computed folder,
 * so they follow the same overrides.
 */
#include "agent/shell/agent_paths.h"

#include "core/kit/paths.h"

#include <array>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

// Entries stand in the order of `AgentPathId`, because `agentPath` uses the enum value as the
// index: `loginItem` is 2, so it must be the third entry. A new id needs its entry at the same
// position.
constexpr std::array kAgentPaths {
    AgentPath {AgentPathId::userUnit, AgentPath::Scope::user, AgentPath::Kind::file,
        ".config/systemd/user/ai.vantrel.desktop-agent.service"},
    AgentPath {AgentPathId::userUnitWantsLink, AgentPath::Scope::user, AgentPath::Kind::file,
        ".config/systemd/user/graphical-session.target.wants/ai.vantrel.desktop-agent.service"},
    AgentPath {AgentPathId::loginItem, AgentPath::Scope::user, AgentPath::Kind::file,
        ".config/autostart/ai.vantrel.Vantrel-Desktop-Agent.desktop"},
    // The instance lock, the crash records and the agent's copy of the app-group suite.
    AgentPath {AgentPathId::dataFolder, AgentPath::Scope::user, AgentPath::Kind::folder, ".local/share/vantrel"},
    // The standard defaults.
    AgentPath {AgentPathId::settingsFolder, AgentPath::Scope::user, AgentPath::Kind::folder, ".config/vantrel"},
    // The package's unit and login item, which replace this user's.
    AgentPath {AgentPathId::machineUnit, AgentPath::Scope::machine, AgentPath::Kind::file,
        "/usr/lib/systemd/user/ai.vantrel.desktop-agent.service"},
    AgentPath {AgentPathId::machineLoginItem, AgentPath::Scope::machine, AgentPath::Kind::file,
        "/etc/xdg/autostart/ai.vantrel.desktop-agent.desktop"},
};

// Has a slash at both ends, so it joins the folder and the unit name directly.
const auto kWantsFolder = u"/graphical-session.target.wants/"_s;

} // namespace

std::span<const AgentPath> agentPaths()
{
    return kAgentPaths;
}

const AgentPath& agentPath(AgentPathId id)
{
    // The index is not checked: an id without an entry would read past the array.
    return kAgentPaths[static_cast<size_t>(id)];
}

QString agentPathLocation(AgentPathId id)
{
    const QString unit = QLatin1String(kLaunchAgentUnit);
    switch (id) {
    case AgentPathId::userUnit:
        return paths::userUnitDir() + u'/' + unit;
    case AgentPathId::userUnitWantsLink:
        return paths::userUnitDir() + kWantsFolder + unit;
    case AgentPathId::loginItem:
        return paths::userAutostartDir() + u'/' + QLatin1String(kLoginItemFileName);
    case AgentPathId::dataFolder:
        return paths::userDataDir();
    case AgentPathId::settingsFolder:
        return paths::userConfigDir();
    case AgentPathId::machineUnit:
        return paths::machineUserUnitDir() + u'/' + unit;
    case AgentPathId::machineLoginItem:
        return paths::machineAutostartDir() + u'/' + QLatin1String(kMachineLoginItemFileName);
    }
    // Reached only by a value outside the enum; the result is then a null string.
    return {};
}

QString instanceLockFile()
{
    return agentPathLocation(AgentPathId::dataFolder) + u'/' + QLatin1String(kInstanceLockFileName);
}

QString reopenSocketFile()
{
    return paths::userRuntimeDir() + u'/' + QLatin1String(kReopenSocketFileName);
}

} // namespace vantrel
