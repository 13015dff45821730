/*
 * Turns the agent's questions to the daemon into IPC calls and the untyped replies back into typed
 * results. Each request is sent as nothing, a text or an encoded message through one shared call
 * path, and the reply is then unpacked by the two small helpers. Those helpers fold a missing,
 * mistyped or undecodable reply into none, which is why the methods need no error handling of
 * their own.
 */
#include "agent/session/agent_extension_client.h"

#include "core/agent_extension_protocol.h"
#include "core/kit/json.h"
#include "core/kit/paths.h"
#include "core/message_coding.h"

namespace vantrel {

namespace {

template <typename T> std::optional<T> as(const std::optional<IpcValue>& value)
{
    // get_if gives null when the value holds another type, so a reply of the wrong type is treated
    // just like no reply.
    if (const T* typed = value ? std::get_if<T>(&*value) : nullptr)
        return *typed;
    return std::nullopt;
}

template <json::Decodable T> std::optional<T> decodeReply(const std::optional<IpcValue>& value)
{
    // Structured replies travel as bytes inside the IPC value, so there are two ways to fail here,
    // the type check and the decoding, and both give none.
    const auto data = as<QByteArray>(value);
    return data ? json::decode<T>(*data) : std::nullopt;
}

} // namespace

AgentExtensionClient::AgentExtensionClient(QString socketPath, IpcPeerRequirement daemonRequirement, Clock* clock)
    : m_client(std::make_unique<IpcClient>(std::move(socketPath), std::move(daemonRequirement), clock))
{ }

AgentExtensionClient& AgentExtensionClient::shared()
{
    // Lives until the process ends; never destroyed, so its connection never outlives the application.
    static auto* client = new AgentExtensionClient(
        VantrelAgentExtensionXPC::socketPath(), IpcPeerRequirement {paths::daemonExecutable(), 0u, true});
    return *client;
}

QCoro::Task<std::optional<AgentExtensionStatus>> AgentExtensionClient::fetchStatus()
{
    const IpcValue none = std::monostate {};
    const auto reply = co_await m_client->call(VantrelAgentExtensionXPC::kStatus, none, kStatusTimeout);
    co_return decodeReply<AgentExtensionStatus>(reply);
}

QCoro::Task<std::optional<QString>> AgentExtensionClient::adoptSessionCall(
    AgentSessionHandoff handoff, std::chrono::milliseconds timeout)
{
    co_return co_await handoffCall(VantrelAgentExtensionXPC::kAdoptSession, std::move(handoff), timeout);
}

QCoro::Task<std::optional<QString>> AgentExtensionClient::replaceSessionCall(
    AgentSessionHandoff handoff, std::chrono::milliseconds timeout)
{
    co_return co_await handoffCall(VantrelAgentExtensionXPC::kReplaceSession, std::move(handoff), timeout);
}

// Adopting and replacing differ only in the method name, so both share this step. The parameters
// are taken by value because the coroutine's frame must own them while the call is pending.
QCoro::Task<std::optional<QString>> AgentExtensionClient::handoffCall(
    QString method, AgentSessionHandoff handoff, std::chrono::milliseconds timeout)
{
    const IpcValue argument = encodeMessage(handoff);
    const auto reply = co_await m_client->call(method, argument, timeout);
    co_return as<QString>(reply);
}

QCoro::Task<BrokeredAccess> AgentExtensionClient::requestAccessToken(
    std::optional<QString> forceRefreshUnlessRotatedFrom)
{
    // Filled only when the caller gives a text. An empty string is still sent as a string and so
    // stays distinct from none.
    IpcValue argument;
    if (forceRefreshUnlessRotatedFrom)
        argument = *forceRefreshUnlessRotatedFrom;
    const auto reply = co_await m_client->call(VantrelAgentExtensionXPC::kAccessToken, argument, kAccessTokenTimeout);
    const auto decoded = decodeReply<AgentAccessReply>(reply);
    // The caller gets a BrokeredAccess in either case, so a silent daemon needs no separate check.
    co_return decoded ? BrokeredAccess::fromReply(*decoded) : BrokeredAccess::unavailable();
}

QCoro::Task<std::optional<bool>> AgentExtensionClient::unlink(std::chrono::milliseconds timeout)
{
    const IpcValue none = std::monostate {};
    const auto reply = co_await m_client->call(VantrelAgentExtensionXPC::kUnlink, none, timeout);
    // None means there was no usable answer, while false is the daemon's own answer; callers must
    // not merge the two.
    co_return as<bool>(reply);
}

QCoro::Task<std::optional<AgentEnrollReply>> AgentExtensionClient::enrollManaged(ManagedEnrollRequest request)
{
    const IpcValue argument = encodeMessage(request);
    const auto reply = co_await m_client->call(VantrelAgentExtensionXPC::kEnrollManaged, argument, kEnrollTimeout);
    co_return decodeReply<AgentEnrollReply>(reply);
}

} // namespace vantrel
