/*
 * Shares one flag and a set of callbacks among the copies of a token. A mutex guards both, but
 * callbacks run after it is released, so they may use the same token themselves without a
 * deadlock. A token without state ignores cancel and drops what is registered.
 */
#include "core/kit/cancel_token.h"

#include <QtGlobal>

#include <map>
#include <mutex>
#include <vector>

namespace vantrel {

struct CancelToken::State
{
    std::mutex mutex;
    bool cancelled = false;
    // Ids start at 1, which leaves 0 to mean "nothing registered"; as map keys they also make
    // callbacks run in registration order.
    quint64 nextId = 1;
    std::map<quint64, std::function<void()>> callbacks;
};

CancelToken CancelToken::create()
{
    return CancelToken(std::make_shared<State>());
}

bool CancelToken::isCancelled() const
{
    if (!m_state)
        return false;
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

void CancelToken::cancel() const
{
    if (!m_state)
        return;
    std::map<quint64, std::function<void()>> callbacks;
    {
        std::lock_guard lock(m_state->mutex);
        // Only the first cancel gets past this point; a concurrent second one may return while the
        // callbacks are still running.
        if (m_state->cancelled)
            return;
        m_state->cancelled = true;
        callbacks.swap(m_state->callbacks);
    }
    for (auto& [id, callback] : callbacks)
        callback();
}

quint64 CancelToken::onCancel(std::function<void()> callback) const
{
    if (!m_state)
        return 0;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->cancelled) {
            const quint64 id = m_state->nextId++;
            m_state->callbacks.emplace(id, std::move(callback));
            return id;
        }
    }
    callback();
    return 0;
}

void CancelToken::removeCallback(quint64 id) const
{
    if (!m_state || id == 0)
        return;
    std::lock_guard lock(m_state->mutex);
    // Once cancel has swapped the map out this finds nothing, and the callback still runs.
    m_state->callbacks.erase(id);
}

} // namespace vantrel
