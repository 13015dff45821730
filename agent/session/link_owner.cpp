/*
 * Picks the session's owner by precedence: stored tokens win even over a daemon that reports
 * itself linked, then its status counts, then `isLinked` alone.
 */
#include "agent/session/link_owner.h"

namespace vantrel {

LinkOwner linkOwnerFor(bool holdsStoredTokens, const std::optional<AgentExtensionStatus>& status, bool isLinked)
{
    if (holdsStoredTokens)
        return LinkOwner::app;
    if (status)
        return status->linked ? LinkOwner::systemExtension : (isLinked ? LinkOwner::revoked : LinkOwner::unlinked);
    return isLinked ? LinkOwner::assumedSystemExtension : LinkOwner::unlinked;
}

} // namespace vantrel
