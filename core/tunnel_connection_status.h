#pragma once

#include <QString>

namespace vantrel {

// The tunnel's connection status, as the daemon reports it over tunnel control and the agent reads it;
// `unknown` stands for a text neither side defines.
enum class TunnelConnectionStatus { invalid, disconnected, connecting, connected, reasserting, disconnecting, unknown };

QString toText(TunnelConnectionStatus status);
TunnelConnectionStatus tunnelConnectionStatusFromText(const QString& text);

} // namespace vantrel
