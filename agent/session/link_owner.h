#pragma once

#include "core/agent_messages.h"

#include <optional>

namespace vantrel {

// Who holds the device session: the agent, the daemon (as it reported, or as assumed while it did not
// answer), nobody since the daemon lost the link, or nobody at all.
enum class LinkOwner { app, systemExtension, assumedSystemExtension, revoked, unlinked };

// Stored tokens make the agent the owner without asking the daemon; otherwise the daemon's status (none
// when it did not answer) decides, with `isLinked` telling a lost link from a device never linked.
LinkOwner linkOwnerFor(bool holdsStoredTokens, const std::optional<AgentExtensionStatus>& status, bool isLinked);

} // namespace vantrel
