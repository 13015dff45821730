#pragma once

#include "core/agent_messages.h"
#include "core/device_token_broker.h"

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

// The decision that offers the agent's session to the daemon and gives it up only when the daemon saved it.
// Its callers run it under "token-refresh.lock".
namespace LinkHandoff {

enum class Outcome { nothingToHandOff, deferred, refusedAlreadyLinked, handedOff };

using HandoffCall = std::function<QCoro::Task<std::optional<SessionHandoffResult>>(AgentSessionHandoff)>;

// On "saved": the agent's session is reset and `broker` installed. On every other answer, or none, the
// stored tokens and the broker slot stay as they were.
QCoro::Task<Outcome> perform(HandoffCall handoffCall, std::shared_ptr<DeviceTokenBroker> broker);

} // namespace LinkHandoff

} // namespace vantrel
