#pragma once

#include "core/kit/identifiers.h"
#include "core/kit/paths.h"

#include <QString>

#include <chrono>

// The tunnel-control calls that the daemon serves beside `VantrelAgentExtensionXPC`:
// what the agent's tunnel manager needs of the VPN configuration and its tunnel. Same framing and peer check
// as the agent's other calls, on a socket of its own.
namespace vantrel::TunnelControl {

// Argument none, reply data (the VPNConfiguration JSON) or none when there is no configuration.
inline const QString kLoadConfiguration = QStringLiteral("loadTunnelConfigurationWithReply:");
// Argument data (VPNConfiguration JSON), reply text: one of the three below.
inline const QString kSaveConfiguration = QStringLiteral("saveTunnelConfiguration:withReply:");
inline const QString kSaved = QStringLiteral("saved");
// polkit refused the caller `kConfigureTunnelAction`.
inline const QString kPermissionDenied = QStringLiteral("permissionDenied");
inline const QString kSaveFailed = QStringLiteral("failed");
// Argument none, reply Boolean.
inline const QString kRemoveConfiguration = QStringLiteral("removeTunnelConfigurationWithReply:");
// Argument none, reply Boolean: whether the tunnel is connected.
inline const QString kStartTunnel = QStringLiteral("startTunnelWithReply:");
// Argument none, reply Boolean.
inline const QString kStopTunnel = QStringLiteral("stopTunnelWithReply:");
// Argument none, reply text: a `TunnelConnectionStatus` (never "reasserting" nor "unknown").
inline const QString kStatus = QStringLiteral("tunnelStatusWithReply:");
// Argument text (the status the caller last saw), reply text: the status once it differs from that, or the
// status as it stands once `kStatusChangeBound` (scaled by the interval scale) has passed; the caller asks again.
inline const QString kStatusChange = QStringLiteral("tunnelStatusChangeFrom:withReply:");
// Well below the agent's own wait for the answer, so that a quiet tunnel never runs the agent into a time-out.
inline constexpr std::chrono::seconds kStatusChangeBound {30};
// Argument none, reply text or none.
inline const QString kLastDisconnectError = QStringLiteral("lastDisconnectErrorWithReply:");
// Argument data (the message), reply data or none.
inline const QString kSendProviderMessage = QStringLiteral("sendProviderMessage:withReply:");

// The polkit action that saving the VPN configuration needs: an administrator may keep users from changing it.
inline const QString kConfigureTunnelAction = QStringLiteral("ai.vantrel.desktop-agent.configure-tunnel");

inline QString socketPath()
{
    return paths::daemonRuntimeDir() + QLatin1Char('/') + ids::machServiceName() + QStringLiteral(".tunnel.sock");
}

} // namespace vantrel::TunnelControl
