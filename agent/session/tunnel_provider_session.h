#pragma once

#include "core/kit/cancel_token.h"
#include "core/tunnel_connection_status.h"
#include "core/vpn_configuration.h"

#include <QByteArray>
#include <QString>

#include <qcorotask.h>

#include <chrono>
#include <optional>
#include <variant>

namespace vantrel {

// Why a call on the daemon's VPN configuration or tunnel failed.
struct TunnelControlError
{
    enum class Kind {
        // No answer: the daemon is not running, refused this agent, or took too long.
        unreachable,
        // polkit refused this user the change.
        permissionDenied,
        failed,
    };

    Kind kind = Kind::failed;
    QString description;

    bool operator==(const TunnelControlError&) const = default;
};

// The daemon's VPN configuration (at most one) and its tunnel, as the agent's tunnel manager uses them.
// No call throws; each answers its error instead.
class TunnelProviderSession
{
public:
    virtual ~TunnelProviderSession() = default;

    // The stored configuration, none when there is none.
    virtual QCoro::Task<std::variant<std::optional<VPNConfiguration>, TunnelControlError>> loadConfiguration() = 0;
    virtual QCoro::Task<std::optional<TunnelControlError>> saveConfiguration(VPNConfiguration configuration) = 0;
    // True once no configuration is stored.
    virtual QCoro::Task<bool> removeConfiguration() = 0;

    // Returns once the daemon has tried the start; a start that fails shows in the status, not here.
    virtual QCoro::Task<std::optional<TunnelControlError>> startTunnel() = 0;
    virtual QCoro::Task<> stopTunnel() = 0;

    // None when the daemon does not answer.
    virtual QCoro::Task<std::optional<TunnelConnectionStatus>> fetchStatus() = 0;
    // The status once it differs from `seen`, or the status as it stands when the daemon ends the wait first
    // (it does within `TunnelControl::kStatusChangeBound`); none when no answer came within `wait` or `cancel`
    // fired. A wait given up by `cancel` or its time-out no longer holds a place on either end.
    virtual QCoro::Task<std::optional<TunnelConnectionStatus>> waitForStatusChange(
        TunnelConnectionStatus seen, std::chrono::milliseconds wait, CancelToken cancel)
        = 0;
    // Why the last tunnel ended or did not start; none when no reason is known.
    virtual QCoro::Task<std::optional<QString>> fetchLastDisconnectError() = 0;

    // The provider's answer: its data (empty when it answered none), or the error.
    virtual QCoro::Task<std::variant<QByteArray, TunnelControlError>> sendProviderMessage(QByteArray message) = 0;
};

} // namespace vantrel
