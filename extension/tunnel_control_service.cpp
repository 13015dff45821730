/*
 * Answers local IPC calls that read, save and remove the host's tunnel configuration, start and
 * stop the tunnel, and report its status. Calls that can weaken protection first wait for a
 * verdict and reach the host only when it is yes. A save asks the authority, and then the guard
 * too if the new configuration lowers protection, while stop and remove ask the guard alone.
 * Status-change calls are parked per user until the host's signal answers them all.
 */
#include "extension/tunnel_control_service.h"

#include "core/kit/interval_scale.h"
#include "core/kit/json.h"
#include "core/tunnel_control_protocol.h"

namespace vantrel {

namespace {

// Anything but an enabled configuration that connects always leaves the computer unprotected at some point.
bool lowersProtection(const VPNConfiguration& configuration)
{
    // An enabled configuration without the connect-always rule counts as lowering, and so does a
    // disabled one that has the rule.
    return !configuration.enabled || !configuration.connectsAlways();
}

} // namespace

// The host is held by reference and must outlive this service.
TunnelControlService::TunnelControlService(
    ProviderHost& host, std::shared_ptr<AdminAuthority> authority, std::shared_ptr<ProtectionGuard> guard, Clock* clock)
    : m_host(host)
    , m_authority(std::move(authority))
    , m_guard(std::move(guard))
    , m_waitingForChange(kMaxWaitingCallsPerUser, scaledInterval(TunnelControl::kStatusChangeBound), clock,
          [this] { return IpcValue(toText(m_host.status())); })
{
    connect(&m_host, &ProviderHost::statusChanged, this, &TunnelControlService::statusChanged);
}

// The handlers capture `this`, so the service must stay alive for as long as `server` can call
// them.
void TunnelControlService::registerMethods(IpcServer& server)
{
    using namespace TunnelControl;
    server.registerMethod(kLoadConfiguration, std::monostate(), [this](IpcRequest, IpcReply reply) {
        // Without a stored configuration the handler returns without sending anything itself.
        if (const auto configuration = m_host.loadConfiguration())
            reply.send(json::serialize(configuration->toJson()));
    });
    server.registerMethod(kSaveConfiguration, kSaveFailed,
        [this](IpcRequest request, IpcReply reply) { serveSave(std::move(request), std::move(reply)); });
    server.registerMethod(kRemoveConfiguration, false,
        [this](IpcRequest request, IpcReply reply) { serveRemove(std::move(request), std::move(reply)); });
    server.registerMethod(kStartTunnel, false, [this](IpcRequest, IpcReply reply) { serveStart(std::move(reply)); });
    server.registerMethod(kStopTunnel, false,
        [this](IpcRequest request, IpcReply reply) { serveStop(std::move(request), std::move(reply)); });
    server.registerMethod(kStatus, toText(TunnelConnectionStatus::invalid),
        [this](IpcRequest, IpcReply reply) { reply.send(toText(m_host.status())); });
    server.registerMethod(
        kStatusChange, toText(TunnelConnectionStatus::invalid), [this](IpcRequest request, IpcReply reply) {
            // The caller passes the status it last saw. If that is already out of date, or is not
            // a string, the current status goes back at once, so a change between two calls is not
            // missed. Only a caller that is up to date waits.
            const auto* seen = std::get_if<QString>(&request.argument);
            if (!seen || *seen != toText(m_host.status())) {
                reply.send(toText(m_host.status()));
                return;
            }
            m_waitingForChange.add(request.peer.uid, std::move(reply));
        });
    server.registerMethod(kLastDisconnectError, std::monostate(), [this](IpcRequest, IpcReply reply) {
        if (const auto error = m_host.lastDisconnectError())
            reply.send(*error);
    });
    server.registerMethod(kSendProviderMessage, std::monostate(), [this](IpcRequest request, IpcReply reply) {
        const auto* message = std::get_if<QByteArray>(&request.argument);
        if (!message)
            return;
        // The sender's uid comes from the connection's peer and not from the message, so a caller
        // cannot name another user in its bytes.
        if (const auto answer = m_host.sendProviderMessage(*message, request.peer.uid))
            reply.send(*answer);
    });
}

bool TunnelControlService::listen(const QString& socketPath, IpcPeerRequirement clientRequirement)
{
    auto listener = std::make_unique<IpcServer>(std::move(clientRequirement));
    // The methods are in place before the socket opens, so the first client already finds them.
    // The new listener replaces the old one only once it is listening, and a failed attempt leaves
    // the old one as it was.
    registerMethods(*listener);
    if (!listener->listen(socketPath))
        return false;
    m_listener = std::move(listener);
    return true;
}

// Request and reply are taken by value so that they live in the coroutine's frame. `data` points
// into `request` and stays valid across the awaits for that reason.
QCoro::Task<> TunnelControlService::serveSave(IpcRequest request, IpcReply reply)
{
    // One straight path without an early co_return: GCC 12 mis-orders destructors around those.
    bool authorized = false;
    if (m_authority) {
        const AuthorizationSubject subject {request.peer.pid, request.peer.startTime, request.peer.uid};
        authorized = co_await m_authority->checkAuthorization(
            TunnelControl::kConfigureTunnelAction, subject, AuthorizationPrompt::never);
    }
    const auto* data = std::get_if<QByteArray>(&request.argument);
    const auto configuration = data ? json::decode<VPNConfiguration>(*data) : std::nullopt;
    // The guard is asked only after the authority has agreed and the bytes have decoded, and its
    // verdict then replaces the authority's. Either one can therefore refuse the save.
    if (authorized && configuration && lowersProtection(*configuration))
        authorized = co_await mayLowerProtection(request.peer, QStringLiteral("saveTunnelConfiguration"));
    bool saved = false;
    if (authorized && configuration)
        saved = co_await m_host.saveConfiguration(*configuration);
    // A refusal outranks bad data: an unauthorized caller with undecodable bytes gets the
    // permission answer, an authorized one gets the failure answer.
    QString answer = TunnelControl::kSaveFailed;
    if (!authorized)
        answer = TunnelControl::kPermissionDenied;
    else if (saved)
        answer = TunnelControl::kSaved;
    reply.send(answer);
}

QCoro::Task<> TunnelControlService::serveRemove(IpcRequest request, IpcReply reply)
{
    // `removed` holds the guard's verdict first and the host's result after it, so false stands
    // for a refusal as well as a failed removal.
    bool removed = co_await mayLowerProtection(request.peer, QStringLiteral("removeTunnelConfiguration"));
    if (removed)
        removed = co_await m_host.removeConfiguration();
    reply.send(removed);
}

QCoro::Task<> TunnelControlService::serveStart(IpcReply reply)
{
    // An empty result from the host is answered as true, one that holds a value as false.
    reply.send(!(co_await m_host.startTunnel({})).has_value());
}

QCoro::Task<> TunnelControlService::serveStop(IpcRequest request, IpcReply reply)
{
    // The reply carries the guard's verdict and goes out after the host's stop call has finished.
    const bool allowed = co_await mayLowerProtection(request.peer, QStringLiteral("stopTunnel"));
    if (allowed)
        co_await m_host.stopTunnel();
    reply.send(allowed);
}

QCoro::Task<bool> TunnelControlService::mayLowerProtection(IpcPeer peer, QString call)
{
    // Starts from a refusal, so a service without a guard refuses every call that lowers
    // protection.
    bool allowed = false;
    if (m_guard)
        allowed = co_await m_guard->mayLowerProtection(peer, std::move(call));
    co_return allowed;
}

void TunnelControlService::statusChanged(TunnelConnectionStatus status)
{
    m_waitingForChange.answerAll(toText(status));
}

} // namespace vantrel
