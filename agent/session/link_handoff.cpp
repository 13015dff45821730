/*
 * Offers the agent's own tokens to the daemon and gives them up only after the answer `saved`.
 * Without own tokens the call is not made; no answer, `invalid` and `failed` all come out as
 * `deferred`.
 */
#include "agent/session/link_handoff.h"

#include "core/device_session_store.h"

namespace vantrel::LinkHandoff {

QCoro::Task<Outcome> perform(HandoffCall handoffCall, std::shared_ptr<DeviceTokenBroker> broker)
{
    const auto tokens = DeviceSessionStore::ownTokens();
    if (!tokens)
        co_return Outcome::nothingToHandOff;
    // Built as a local first: GCC 12 destroys a temporary passed inside co_await twice.
    AgentSessionHandoff handoff {*tokens};
    const auto answer = co_await handoffCall(std::move(handoff));
    if (!answer)
        co_return Outcome::deferred;
    switch (*answer) {
    case SessionHandoffResult::saved:
        // Must wait for `saved`: resetting before the answer would lose the session whenever the
        // handoff fails.
        DeviceSessionStore::resetSession();
        DeviceSessionStore::setTokenBroker(std::move(broker));
        co_return Outcome::handedOff;
    case SessionHandoffResult::alreadyLinked:
        co_return Outcome::refusedAlreadyLinked;
    case SessionHandoffResult::invalid:
    case SessionHandoffResult::failed:
        break;
    }
    co_return Outcome::deferred;
}

} // namespace vantrel::LinkHandoff
