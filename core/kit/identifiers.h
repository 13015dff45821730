#pragma once

#include "core/kit/build_settings.h"

#include <QString>

// Names the two programs share: bundle identifiers, the app group, the local service name.
namespace vantrel::ids {

inline constexpr char kAgentBundleIdentifier[] = "ai.vantrel.Vantrel-Desktop-Agent";
inline constexpr char kExtensionBundleIdentifier[] = "ai.vantrel.Vantrel-Desktop-Agent.DNS";
inline constexpr char kAppGroup[] = "group.ai.vantrel.Vantrel-Desktop-Agent";
// The log subsystem of both programs is the agent's bundle identifier.
inline constexpr char kLogSubsystem[] = "ai.vantrel.Vantrel-Desktop-Agent";

// "<team>.ai.vantrel.Vantrel-Desktop-Agent.DNS": the name the daemon's local service is reached by.
inline QString machServiceName()
{
    return QStringLiteral("%1.%2").arg(QLatin1String(build::kTeamIdentifier),
                                       QLatin1String(kExtensionBundleIdentifier));
}

} // namespace vantrel::ids
