/*
 * Counts connections, partial-frame bytes and calls against the limits, per user and, except for
 * calls, for the server as a whole. admit() and release() enclose a connection's life, and
 * rebuffer() keeps its byte count current in between, so release() must be given the amount last
 * accepted. A new connection also costs one call from the user's bucket.
 */
#include "platform/ipc/ipc_connection_budget.h"

#include <algorithm>

namespace vantrel {

bool IpcConnectionBudget::admit(uint uid, std::chrono::milliseconds now)
{
    Use& user = m_byUser[uid];
    // The counts are tested first, so a connection refused for them spends no call.
    if (user.connections >= m_limits.connectionsPerUser || m_total.connections >= m_limits.connections
        || !spendCall(uid, now)) {
        // The lookup above created an entry; a refused user without connections must not leave one
        // behind.
        if (user.connections == 0)
            m_byUser.remove(uid);
        return false;
    }
    ++user.connections;
    ++m_total.connections;
    return true;
}

void IpcConnectionBudget::release(uint uid, qsizetype buffered)
{
    const auto user = m_byUser.find(uid);
    if (user == m_byUser.end())
        return;
    user->buffered -= buffered;
    m_total.buffered -= buffered;
    --m_total.connections;
    if (--user->connections == 0)
        m_byUser.erase(user);
}

bool IpcConnectionBudget::rebuffer(uint uid, qsizetype before, qsizetype after)
{
    const auto user = m_byUser.find(uid);
    if (user == m_byUser.end())
        return false;
    const qsizetype change = after - before;
    // Only growth is tested, so giving bytes back succeeds even at the limit.
    if (change > 0
        && (user->buffered + change > m_limits.partialFrameBytesPerUser
            || m_total.buffered + change > m_limits.partialFrameBytes))
        return false;
    user->buffered += change;
    m_total.buffered += change;
    return true;
}

bool IpcConnectionBudget::spendCall(uint uid, std::chrono::milliseconds now)
{
    // With the default limits a full bucket is 100,000 thousandths and 50 come back each
    // millisecond, so an emptied bucket allows one call again after 20 ms.
    constexpr qint64 kCall = 1000;
    const qint64 burst = kCall * m_limits.callBurstPerUser;
    auto calls = m_callsByUser.find(uid);
    if (calls == m_callsByUser.end())
        calls = m_callsByUser.insert(uid, Calls {burst, now});
    // A rate of r calls a second gives back r thousandths of a call each millisecond.
    calls->left = std::min(burst, calls->left + (now - calls->filledAt).count() * m_limits.callsPerSecondPerUser);
    calls->filledAt = now;
    if (calls->left < kCall)
        return false;
    calls->left -= kCall;
    return true;
}

} // namespace vantrel
