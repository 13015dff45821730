/*
 * Serves the agent's calls to the daemon over a local socket: status, session hand-off, access
 * token, unlink and managed enrollment. The service registers handlers that check the argument's
 * type, call the endpoint and send its answer, while the endpoint makes the decisions and does the
 * session work. Hand-offs and unlinks change the session inside the in-process queue of the
 * refresh lock, after permission has been settled outside it; enrollment runs under a file lock of
 * its own. A saved hand-off, a reset or a new enrollment then asks for a policy pull.
 */
#include "extension/agent_extension_service.h"

#include "core/agent_extension_protocol.h"
#include "core/device_session_store.h"
#include "core/hostname_policy.h"
#include "core/kit/build_settings.h"
#include "core/kit/json.h"
#include "core/kit/paths.h"
#include "core/lock_folder.h"
#include "core/message_coding.h"
#include "core/shared_suite.h"
#include "core/token_refresh.h"
#include "extension/managed_enrollment.h"
#include "extension/packet_tunnel_provider.h"
#include "platform/accounts/logind_login_sessions.h"
#include "platform/authorization/polkit_admin_authority.h"
#include "platform/file_lock/file_lock.h"
#include "platform/logging/logger.h"

namespace vantrel {

namespace {

// Must stay equal to the name that the token refresh uses: hand-offs and resets wait for a running
// refresh only because both name the same lock in the same folder.
const QString kRefreshLockName = QStringLiteral("token-refresh.lock");
const QString kEnrollLockName = QStringLiteral("provisioning-enroll.lock");

const Logger& dnsLog()
{
    // Built on first use, so the logger does not depend on the order in which static objects of
    // different source files are initialised.
    static const Logger log(QStringLiteral("dns"));
    return log;
}

QString modeText(HandoffMode mode)
{
    return mode == HandoffMode::adopt ? QStringLiteral("adopt") : QStringLiteral("replace");
}

QString outcomeText(AgentEnrollReply::Outcome outcome)
{
    switch (outcome) {
    case AgentEnrollReply::Outcome::enrolled:
        return QStringLiteral("enrolled");
    case AgentEnrollReply::Outcome::alreadyEnrolled:
        return QStringLiteral("alreadyEnrolled");
    case AgentEnrollReply::Outcome::failed:
        break;
    }
    return QStringLiteral("failed");
}

// Bodies run in the queue of "token-refresh.lock".
QCoro::Task<> storeHandoffLocked(const AgentExtensionEndpoint* endpoint, QByteArray data, HandoffMode mode, uint caller,
    std::shared_ptr<SessionHandoffResult> result)
{
    *result = endpoint->storeHandoff(data, mode, caller);
    // Nothing is awaited here; the co_return is what makes this function a coroutine, so that it
    // yields the Task a locked body has to return.
    co_return;
}

QCoro::Task<> resetSessionLocked(std::function<void()> requestPolicyPull)
{
    // The order matters: the session goes first, then the stored policies are overwritten with an
    // empty list, and the pull is requested last so that it starts from the cleared state.
    DeviceSessionStore::resetSession();
    const auto suite = openSharedSuite();
    writeSharedJSONArray(QList<HostnamePolicy> {}, suite_keys::kPoliciesJSON, suite.get());
    requestPolicyPull();
    co_return;
}

} // namespace

// The logs and the gate read m_context.clock, because the parameter has been moved from by then.
// Members are initialised in declaration order, so m_context must stay declared ahead of them.
AgentExtensionEndpoint::AgentExtensionEndpoint(AgentExtensionContext context)
    : m_context(std::move(context))
    , m_adoptLog(dnsLog(), LogLevel::notice, QStringLiteral("xpc adopt"), m_context.clock)
    , m_replaceLog(dnsLog(), LogLevel::notice, QStringLiteral("xpc replace"), m_context.clock)
    , m_replaceRefusedLog(dnsLog(), LogLevel::notice, QStringLiteral("xpc replace not authorized"), m_context.clock)
    , m_unlinkLog(dnsLog(), LogLevel::notice, QStringLiteral("xpc unlink"), m_context.clock)
    , m_enrollLog(dnsLog(), LogLevel::notice, QStringLiteral("xpc enroll"), m_context.clock)
    , m_forcedRefresh(std::make_shared<ForcedRefreshGate>(m_context.clock))
{ }

AgentExtensionStatus AgentExtensionEndpoint::makeStatus() const
{
    AgentExtensionStatus status;
    status.extensionVersion = QLatin1String(build::kBuildNumber);
    if (const auto count = PacketTunnelProvider::lastBlockedHostCount().get())
        status.blockedHostCount = qint64(*count);
    // Linked means that tokens are held; their expiry is not looked at, so a session with a due
    // access token still counts.
    status.linked = DeviceSessionStore::currentTokens().has_value();
    return status;
}

// Must run in the queue of the refresh lock, since it compares the held session and then
// overwrites it. With refresh token "r1" held, adopting "r2" gives alreadyLinked and changes
// nothing, while replacing with "r2" saves it. Adopting "r1" again is no conflict and stores the
// tokens anew.
SessionHandoffResult AgentExtensionEndpoint::storeHandoff(const QByteArray& data, HandoffMode mode, uint caller) const
{
    const auto handoff = json::decode<AgentSessionHandoff>(data);
    SessionHandoffResult result = SessionHandoffResult::saved;
    // Undecodable data and a hand-off without a refresh token are turned away before the held
    // session is read, because such a session could not be renewed later.
    if (!handoff || handoff->tokens.refreshToken.isEmpty()) {
        result = SessionHandoffResult::invalid;
    } else if (const auto current = DeviceSessionStore::currentTokens();
               mode == HandoffMode::adopt && current && current->refreshToken != handoff->tokens.refreshToken) {
        result = SessionHandoffResult::alreadyLinked;
    } else if (!DeviceSessionStore::saveTokens(handoff->tokens)) {
        result = SessionHandoffResult::failed;
    } else {
        // Reached only once the tokens are saved; the other outcomes leave the session as it was
        // and need no new policies.
        requestPolicyPull();
    }
    (mode == HandoffMode::adopt ? m_adoptLog : m_replaceLog)
        .write(caller, QStringLiteral("xpc %1: %2").arg(modeText(mode), toText(result)));
    return result;
}

QCoro::Task<SessionHandoffResult> AgentExtensionEndpoint::receiveHandoff(
    QByteArray data, HandoffMode mode, IpcPeer client) const
{
    // One straight path without an early co_return: GCC 12 mis-orders destructors around those.
    bool allowed = true;
    // The permission is settled before the queue is joined, so a slow answer from the authority
    // does not hold up token refreshes. Adopting needs no such permission, as storeHandoff does
    // not let it displace a different session.
    if (mode == HandoffMode::replace)
        allowed = co_await mayReplace(client);
    SessionHandoffResult result = SessionHandoffResult::failed;
    if (allowed)
        result = co_await storeInRefreshQueue(data, mode, client.uid);
    co_return result;
}

QCoro::Task<bool> AgentExtensionEndpoint::mayReplace(IpcPeer client) const
{
    // Stays false when the context has no authority, so without one every replacement is refused.
    bool authorized = false;
    if (m_context.adminAuthority) {
        // A process id can be reused after its process exits; the start time ties the question to
        // the process that made the call.
        const AuthorizationSubject subject {client.pid, client.startTime, client.uid};
        authorized = co_await m_context.adminAuthority->checkAuthorization(
            VantrelAgentExtensionXPC::kReplaceAccountAction, subject, AuthorizationPrompt::never);
    }
    if (!authorized) {
        m_replaceRefusedLog.write(client.uid, QStringLiteral("xpc replace not authorized pid=%1").arg(client.pid));
        // A refused replacement does not get as far as storeHandoff, which logs the other
        // outcomes, so its "failed" line is written here.
        m_replaceLog.write(client.uid, QStringLiteral("xpc replace: failed"));
    }
    co_return authorized;
}

QCoro::Task<SessionHandoffResult> AgentExtensionEndpoint::storeInRefreshQueue(
    QByteArray data, HandoffMode mode, uint caller) const
{
    // The daemon's refreshes hold this queue from before their flock until their tokens are saved, so a
    // refresh in flight cannot write the old session back over this one. The session file is this
    // process's alone, so the flock would exclude nothing more.
    auto result = std::make_shared<SessionHandoffResult>(SessionHandoffResult::failed);
    // A locked body returns no value, so the outcome comes back through the shared result, which
    // reads failed until the body has run. The body also holds a plain pointer to this endpoint,
    // which must therefore outlive the wait in the queue.
    LockedBody body
        = [this, data, mode, caller, result] { return storeHandoffLocked(this, data, mode, caller, result); };
    co_await withInProcessLock(lockFolder(), kRefreshLockName, std::move(body));
    const SessionHandoffResult value = *result;
    co_return value;
}

QCoro::Task<AgentAccessReply> AgentExtensionEndpoint::resolveAccessToken(std::optional<QString> rotatedFrom) const
{
    // With rotatedFrom the caller reports that token as no longer good, so a refresh is forced
    // through the gate that unlinkDevice also uses. Without it, a token with more than 120 s left
    // is kept.
    if (rotatedFrom)
        co_await m_forcedRefresh->refreshRotatingFrom(*rotatedFrom);
    else
        co_await DeviceAPIClient::ensureFreshToken(m_context.clock);
    // Read after the renewal, because that may have replaced or cleared the tokens. A refresh that
    // failed in transport leaves them alone, so the reply can carry the old access token with its
    // old expiry; only a missing session is reported as unlinked.
    const auto tokens = DeviceSessionStore::currentTokens();
    if (!tokens)
        co_return AgentAccessReply {AgentAccessReply::State::unlinked, std::nullopt, std::nullopt};
    co_return AgentAccessReply {AgentAccessReply::State::token, tokens->accessToken, tokens->accessExpiresAt};
}

QCoro::Task<bool> AgentExtensionEndpoint::unlinkDevice(IpcPeer client) const
{
    m_unlinkLog.write(client.uid, QStringLiteral("xpc unlink"));
    const auto held = DeviceSessionStore::currentTokens();
    // With no session held there is nothing to protect, so neither the guard nor the service is
    // asked.
    bool allowed = !held;
    if (!allowed && m_context.protectionGuard)
        allowed = co_await m_context.protectionGuard->mayLowerProtection(client, QStringLiteral("unlink"));
    // The agent unlinks after the service told it the link is gone; a session the service refuses is cleared
    // by the refresh it refuses, which leaves nothing for the unlink to discard.
    if (!allowed && held) {
        co_await m_forcedRefresh->refreshRotatingFrom(held->accessToken);
        // Tokens still held at this point, whether renewed or kept after a network failure, mean
        // that the service did not end the link, and the unlink is refused.
        allowed = !DeviceSessionStore::currentTokens().has_value();
    }
    // Also runs when no session was held, so policies left in the suite are emptied and a pull is
    // requested in that case too.
    if (allowed) {
        std::function<void()> pull = [this] { requestPolicyPull(); };
        LockedBody body = [pull] { return resetSessionLocked(pull); };
        // Waiting in the refresh queue keeps a refresh already under way from saving its new
        // tokens after the reset, which would bring the link back.
        co_await withInProcessLock(lockFolder(), kRefreshLockName, std::move(body));
    }
    co_return allowed;
}

QCoro::Task<QByteArray> AgentExtensionEndpoint::performManagedEnrollment(QByteArray data, IpcPeer client) const
{
    const auto request = json::decode<ManagedEnrollRequest>(data);
    auto reply = std::make_shared<AgentEnrollReply>();
    // Stands as the answer when the data does not decode or the enrollment token is empty; neither
    // case takes the lock.
    reply->code = QStringLiteral("bad_request");
    // The reply is set to alreadyEnrolled before the lock is taken, so that is what the agent
    // receives unless enrollIfUnlinked writes another outcome into it.
    if (request && !request->enrollmentToken.isEmpty()) {
        *reply = AgentEnrollReply {AgentEnrollReply::Outcome::alreadyEnrolled, std::nullopt, std::nullopt, false};
        Clock* clock = m_context.clock;
        const ManagedEnrollRequest body = *request;
        LockedBody enroll = [body, reply, clock] { return enrollIfUnlinked(body, reply, clock); };
        co_await withFileLock(lockFolder(), kEnrollLockName, std::move(enroll), clock);
        // Only a new enrollment changes whose policies apply; alreadyEnrolled and failed ask for
        // no pull.
        if (reply->outcome == AgentEnrollReply::Outcome::enrolled)
            requestPolicyPull();
    }
    m_enrollLog.write(client.uid,
        QStringLiteral("xpc enroll: %1 code=%2 transient=%3")
            .arg(outcomeText(reply->outcome), reply->code.value_or(QStringLiteral("-")),
                reply->transient ? QStringLiteral("true") : QStringLiteral("false")));
    const QByteArray encoded = encodeMessage(*reply);
    co_return encoded;
}

void AgentExtensionEndpoint::requestPolicyPull() const
{
    // The callback is optional: a context without one still stores and resets sessions, but pulls
    // nothing.
    if (m_context.requestPolicyPull)
        m_context.requestPolicyPull();
}

IpcPeerRequirement installedAgentRequirement()
{
    return IpcPeerRequirement {paths::agentExecutable(), std::nullopt, true, std::make_shared<LogindLoginSessions>()};
}

AgentExtensionService::AgentExtensionService(
    AgentExtensionContext context, IpcPeerRequirement agentRequirement, QString socketPath)
    : m_connectedLog(dnsLog(), LogLevel::notice, QStringLiteral("xpc client connected"), context.clock)
    , m_leftLog(dnsLog(), LogLevel::notice, QStringLiteral("xpc client left"), context.clock)
    , m_endpoint(std::move(context))
    , m_agentRequirement(std::move(agentRequirement))
    , m_socketPath(std::move(socketPath))
{ }

AgentExtensionService& AgentExtensionService::shared()
{
    // Lives until the process ends; never destroyed, so no Qt object outlives the application in teardown.
    static auto* service = new AgentExtensionService(
        AgentExtensionContext {&PacketTunnelProvider::requestPolicyPull, std::make_shared<PolkitAdminAuthority>(),
            ProtectionGuard::system(), &Clock::system()},
        installedAgentRequirement(), VantrelAgentExtensionXPC::socketPath());
    return *service;
}

bool AgentExtensionService::startListening()
{
    auto listener = std::make_unique<IpcServer>(m_agentRequirement);
    // Methods and signal handlers are attached before listening starts, so a client that connects
    // at once finds them in place.
    registerMethods(*listener);
    QObject::connect(listener.get(), &IpcServer::clientConnected, [this](qint64 pid, uint uid) {
        m_connectedLog.write(uid, QStringLiteral("xpc client connected pid=%1").arg(pid));
    });
    QObject::connect(listener.get(), &IpcServer::clientLeft,
        [this](uint uid) { m_leftLog.write(uid, QStringLiteral("xpc client left")); });
    if (!listener->listen(m_socketPath))
        return false;
    // Kept only after listening has succeeded. On failure the local listener is destroyed on
    // return and m_listener stays unchanged, so the call can be repeated.
    m_listener = std::move(listener);
    dnsLog().notice(QStringLiteral("xpc listening"));
    return true;
}

// The second argument of each registration has the type that its handler sends: text for the
// hand-offs, a Boolean for unlink and data for the rest. Keep the two in step when a reply
// changes.
void AgentExtensionService::registerMethods(IpcServer& server)
{
    using namespace VantrelAgentExtensionXPC;
    server.registerMethod(kStatus, QByteArray(), [this](IpcRequest request, IpcReply reply) {
        // Status takes no argument; when one is present, this handler sends nothing.
        if (std::holds_alternative<std::monostate>(request.argument))
            reply.send(encodeMessage(m_endpoint.makeStatus()));
    });
    server.registerMethod(
        kAdoptSession, toText(SessionHandoffResult::failed), [this](IpcRequest request, IpcReply reply) {
            serveHandoff(std::move(request), std::move(reply), HandoffMode::adopt);
        });
    server.registerMethod(
        kReplaceSession, toText(SessionHandoffResult::failed), [this](IpcRequest request, IpcReply reply) {
            serveHandoff(std::move(request), std::move(reply), HandoffMode::replace);
        });
    server.registerMethod(kAccessToken, QByteArray(),
        [this](IpcRequest request, IpcReply reply) { serveAccessToken(std::move(request), std::move(reply)); });
    server.registerMethod(kUnlink, false,
        [this](IpcRequest request, IpcReply reply) { serveUnlink(std::move(request), std::move(reply)); });
    server.registerMethod(kEnrollManaged, QByteArray(),
        [this](IpcRequest request, IpcReply reply) { serveEnrollment(std::move(request), std::move(reply)); });
}

// The request and reply are taken by value because the registering lambda returns at the first
// suspension; references into its parameters would dangle by the time the answer is sent.
QCoro::Task<> AgentExtensionService::serveHandoff(IpcRequest request, IpcReply reply, HandoffMode mode)
{
    const auto* data = std::get_if<QByteArray>(&request.argument);
    if (!data) {
        reply.send(toText(SessionHandoffResult::invalid));
        co_return;
    }
    const SessionHandoffResult result = co_await m_endpoint.receiveHandoff(*data, mode, request.peer);
    reply.send(toText(result));
}

QCoro::Task<> AgentExtensionService::serveAccessToken(IpcRequest request, IpcReply reply)
{
    // No argument asks for a token that is fresh enough, and a text names the access token to
    // rotate away from. An empty text still counts as a rotation request, and an argument of
    // another type ends the call without a send.
    std::optional<QString> rotatedFrom;
    if (const auto* text = std::get_if<QString>(&request.argument))
        rotatedFrom = *text;
    else if (!std::holds_alternative<std::monostate>(request.argument))
        co_return;
    const AgentAccessReply answer = co_await m_endpoint.resolveAccessToken(rotatedFrom);
    reply.send(encodeMessage(answer));
}

QCoro::Task<> AgentExtensionService::serveUnlink(IpcRequest request, IpcReply reply)
{
    if (!std::holds_alternative<std::monostate>(request.argument))
        co_return;
    const bool unlinked = co_await m_endpoint.unlinkDevice(request.peer);
    reply.send(unlinked);
}

// Unlike serveAccessToken and serveUnlink, this sends an answer even for an argument of the wrong
// type, so the agent learns the reason and the attempt is logged.
QCoro::Task<> AgentExtensionService::serveEnrollment(IpcRequest request, IpcReply reply)
{
    // Any other argument decodes like a malformed request: "bad_request".
    const auto* data = std::get_if<QByteArray>(&request.argument);
    // Built before the co_await: GCC 12 destroys a temporary of a co_await operand twice.
    const QByteArray argument = data ? *data : QByteArray();
    const QByteArray answer = co_await m_endpoint.performManagedEnrollment(argument, request.peer);
    reply.send(answer);
}

} // namespace vantrel
