#pragma once

#include "core/kit/identifiers.h"
#include "core/kit/paths.h"

#include <QString>

// The protocol `VantrelAgentExtensionXPC` that the daemon serves to the agent: its method names, where it
// listens, and the authorization that switching the linked account needs.
namespace vantrel::VantrelAgentExtensionXPC {

// Argument none, reply data (AgentExtensionStatus JSON).
inline const QString kStatus = QStringLiteral("statusWithReply:");
// Argument data (AgentSessionHandoff JSON), reply text (a SessionHandoffResult).
inline const QString kAdoptSession = QStringLiteral("adoptSession:withReply:");
inline const QString kReplaceSession = QStringLiteral("replaceSession:withReply:");
// Argument text or none (the refused access token), reply data (AgentAccessReply JSON).
inline const QString kAccessToken = QStringLiteral("accessTokenWithForceRefreshUnlessRotatedFrom:withReply:");
// Argument none, reply Boolean.
inline const QString kUnlink = QStringLiteral("unlinkWithReply:");
// Argument data (ManagedEnrollRequest JSON), reply data (AgentEnrollReply JSON).
inline const QString kEnrollManaged = QStringLiteral("enrollManaged:withReply:");

// The polkit action that replacing the daemon's session needs.
inline const QString kReplaceAccountAction = QStringLiteral("ai.vantrel.desktop-agent.replace-account");

inline QString socketPath()
{
    return paths::daemonRuntimeDir() + QLatin1Char('/') + ids::machServiceName() + QStringLiteral(".sock");
}

} // namespace vantrel::VantrelAgentExtensionXPC
