#include "platform/ipc/ipc_connection_budget.h"

namespace vantrel {

bool IpcConnectionBudget::admit(uint uid)
{
    Use& user = m_byUser[uid];
    if (user.connections >= m_limits.connectionsPerUser || m_total.connections >= m_limits.connections) {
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
    if (change > 0
        && (user->buffered + change > m_limits.partialFrameBytesPerUser
            || m_total.buffered + change > m_limits.partialFrameBytes))
        return false;
    user->buffered += change;
    m_total.buffered += change;
    return true;
}

} // namespace vantrel
