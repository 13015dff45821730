/*
 * Converts a tunnel status to its wire text and back, the way back searching through the way out
 * so that each text is written once.
 */
#include "core/tunnel_connection_status.h"

#include <array>

using namespace Qt::StringLiterals;

namespace vantrel {

QString toText(TunnelConnectionStatus status)
{
    switch (status) {
    case TunnelConnectionStatus::invalid:
        return u"invalid"_s;
    case TunnelConnectionStatus::disconnected:
        return u"disconnected"_s;
    case TunnelConnectionStatus::connecting:
        return u"connecting"_s;
    case TunnelConnectionStatus::connected:
        return u"connected"_s;
    case TunnelConnectionStatus::reasserting:
        return u"reasserting"_s;
    case TunnelConnectionStatus::disconnecting:
        return u"disconnecting"_s;
    case TunnelConnectionStatus::unknown:
        break;
    }
    return u"unknown"_s;
}

TunnelConnectionStatus tunnelConnectionStatusFromText(const QString& text)
{
    // A new status must be listed here as well as in toText, or its text reads back as unknown.
    // The comparison is exact: "connected" matches, while "Connected" and an empty text fall
    // through to unknown.
    constexpr std::array kKnown {TunnelConnectionStatus::invalid, TunnelConnectionStatus::disconnected,
        TunnelConnectionStatus::connecting, TunnelConnectionStatus::connected, TunnelConnectionStatus::reasserting,
        TunnelConnectionStatus::disconnecting};
    for (const auto status : kKnown) {
        if (toText(status) == text)
            return status;
    }
    return TunnelConnectionStatus::unknown;
}

} // namespace vantrel
