#pragma once

#include "core/kit/cancel_token.h"

namespace vantrel {

// The slot of one long-running task: starting the next cancels the previous one first.
class TaskSlot final
{
public:
    TaskSlot() = default;
    TaskSlot(const TaskSlot&) = delete;
    TaskSlot& operator=(const TaskSlot&) = delete;
    ~TaskSlot() { cancel(); }

    // Cancels the running task, if any, and returns the token of the one that starts now.
    CancelToken restart()
    {
        m_current.cancel();
        m_current = CancelToken::create();
        return m_current;
    }

    void cancel() { m_current.cancel(); }

    // True while the task of `token` is the slot's current, uncancelled task.
    bool isCurrent(const CancelToken& token) const { return token == m_current && !token.isCancelled(); }

private:
    CancelToken m_current;
};

} // namespace vantrel
