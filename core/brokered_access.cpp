/*
 * Turns the agent's reply into a brokered answer; the private constructor sets only the kind, so
 * token() alone fills in the access token and its expiry.
 */
#include "core/brokered_access.h"

namespace vantrel {

BrokeredAccess BrokeredAccess::token(QString accessToken, QDateTime expiresAt)
{
    BrokeredAccess access(Kind::token);
    access.m_accessToken = std::move(accessToken);
    access.m_expiresAt = std::move(expiresAt);
    return access;
}

BrokeredAccess BrokeredAccess::fromReply(const AgentAccessReply& reply)
{
    if (reply.state == AgentAccessReply::State::token && reply.accessToken && reply.expiresAt)
        return token(*reply.accessToken, *reply.expiresAt);
    return unlinked();
}

} // namespace vantrel
