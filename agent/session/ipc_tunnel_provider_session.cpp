/*
 * Carries out each tunnel-control operation as one IPC call through m_client and then reads the
 * optional reply by its type. Loading, saving and provider messages report `unreachable` when
 * there is no reply or one of an unexpected type; the status and error queries give none instead.
 * Calls use one of the two fixed time-outs, except the wait for a status change, whose limit and
 * cancel token come from the caller. No reply is kept between calls.
 */
#include "agent/session/ipc_tunnel_provider_session.h"

#include "core/kit/json.h"
#include "core/kit/paths.h"
#include "core/tunnel_control_protocol.h"

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

// The value that several methods start from and replace only once they recognise the reply.
TunnelControlError unreachable()
{
    return {TunnelControlError::Kind::unreachable, u"The DNS filter service did not answer."_s};
}

// Gives a pointer into the reply, or null when there is no reply or it holds another type. The
// pointer lives no longer than `value`, so callers keep the reply in a named local.
template <typename T> const T* as(const std::optional<IpcValue>& value)
{
    return value ? std::get_if<T>(&*value) : nullptr;
}

} // namespace

IpcTunnelProviderSession::IpcTunnelProviderSession(
    QString socketPath, IpcPeerRequirement daemonRequirement, Clock* clock)
    : m_client(std::make_unique<IpcClient>(std::move(socketPath), std::move(daemonRequirement), clock))
{ }

std::shared_ptr<IpcTunnelProviderSession> IpcTunnelProviderSession::system()
{
    return std::make_shared<IpcTunnelProviderSession>(
        TunnelControl::socketPath(), IpcPeerRequirement {paths::daemonExecutable(), 0u, true});
}

QCoro::Task<std::variant<std::optional<VPNConfiguration>, TunnelControlError>>
IpcTunnelProviderSession::loadConfiguration()
{
    using Result = std::variant<std::optional<VPNConfiguration>, TunnelControlError>;
    const auto reply = co_await m_client->call(TunnelControl::kLoadConfiguration, std::monostate {}, kQueryTimeout);
    // Bytes that decode give the configuration, and bytes that do not give `failed`. Any reply
    // that is neither bytes nor the empty value leaves `unreachable`.
    Result result = unreachable();
    if (const auto* data = as<QByteArray>(reply)) {
        if (auto configuration = json::decode<VPNConfiguration>(*data))
            result = std::optional(std::move(*configuration));
        else
            result = TunnelControlError {TunnelControlError::Kind::failed, u"The VPN configuration is unreadable."_s};
    } else if (as<std::monostate>(reply)) {
        // A success that holds no configuration, which callers can tell apart from an error.
        result = std::optional<VPNConfiguration>();
    }
    co_return result;
}

QCoro::Task<std::optional<TunnelControlError>> IpcTunnelProviderSession::saveConfiguration(
    VPNConfiguration configuration)
{
    const IpcValue argument = json::serialize(configuration.toJson());
    const auto reply = co_await m_client->call(TunnelControl::kSaveConfiguration, argument, kOperationTimeout);
    // Only a text reply replaces this. Two texts have a meaning of their own; any other text
    // becomes `failed`, so an unfamiliar answer is never taken for a save.
    std::optional<TunnelControlError> error = unreachable();
    if (const auto* answer = as<QString>(reply)) {
        if (*answer == TunnelControl::kSaved)
            error.reset();
        else if (*answer == TunnelControl::kPermissionDenied)
            error = TunnelControlError {TunnelControlError::Kind::permissionDenied,
                u"Permission denied: this user may not change the VPN configuration."_s};
        else
            error = TunnelControlError {TunnelControlError::Kind::failed, u"The VPN configuration was not saved."_s};
    }
    co_return error;
}

QCoro::Task<bool> IpcTunnelProviderSession::removeConfiguration()
{
    const auto reply
        = co_await m_client->call(TunnelControl::kRemoveConfiguration, std::monostate {}, kOperationTimeout);
    // False stands for the daemon's own false as well as for no usable reply; the caller cannot
    // tell them apart.
    const auto* removed = as<bool>(reply);
    co_return removed&&* removed;
}

QCoro::Task<std::optional<TunnelControlError>> IpcTunnelProviderSession::startTunnel()
{
    const auto reply = co_await m_client->call(TunnelControl::kStartTunnel, std::monostate {}, kOperationTimeout);
    std::optional<TunnelControlError> error;
    if (!as<bool>(reply))
        error = unreachable();
    co_return error;
}

QCoro::Task<> IpcTunnelProviderSession::stopTunnel()
{
    // The reply is dropped, so the end of this call does not prove that the tunnel is down.
    co_await m_client->call(TunnelControl::kStopTunnel, std::monostate {}, kOperationTimeout);
}

QCoro::Task<std::optional<TunnelConnectionStatus>> IpcTunnelProviderSession::fetchStatus()
{
    const auto reply = co_await m_client->call(TunnelControl::kStatus, std::monostate {}, kQueryTimeout);
    const auto* text = as<QString>(reply);
    co_return text ? std::optional(tunnelConnectionStatusFromText(*text)) : std::nullopt;
}

QCoro::Task<std::optional<TunnelConnectionStatus>> IpcTunnelProviderSession::waitForStatusChange(
    TunnelConnectionStatus seen, std::chrono::milliseconds wait, CancelToken cancel)
{
    // Sends the status the caller already knows. `wait` is the call's time-out here, so none can
    // simply mean that the time ran out without a text reply.
    const IpcValue argument = toText(seen);
    const auto reply = co_await m_client->call(TunnelControl::kStatusChange, argument, wait, std::move(cancel));
    const auto* text = as<QString>(reply);
    co_return text ? std::optional(tunnelConnectionStatusFromText(*text)) : std::nullopt;
}

QCoro::Task<std::optional<QString>> IpcTunnelProviderSession::fetchLastDisconnectError()
{
    const auto reply = co_await m_client->call(TunnelControl::kLastDisconnectError, std::monostate {}, kQueryTimeout);
    // No reply and a reply without text both give none.
    const auto* text = as<QString>(reply);
    co_return text ? std::optional(*text) : std::nullopt;
}

QCoro::Task<std::variant<QByteArray, TunnelControlError>> IpcTunnelProviderSession::sendProviderMessage(
    QByteArray message)
{
    using Result = std::variant<QByteArray, TunnelControlError>;
    const IpcValue argument = std::move(message);
    const auto reply = co_await m_client->call(TunnelControl::kSendProviderMessage, argument, kQueryTimeout);
    Result result = unreachable();
    // An empty value counts as an answer and becomes an empty array, so callers must not take
    // empty bytes for an error.
    if (const auto* data = as<QByteArray>(reply))
        result = *data;
    else if (as<std::monostate>(reply))
        result = QByteArray();
    co_return result;
}

} // namespace vantrel
