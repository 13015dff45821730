#pragma once

#include "platform/session/session_end_monitor.h"

namespace vantrel {

// Tests set what is under way and fire ends by hand.
class FakeSessionEndMonitor final : public SessionEndMonitor
{
public:
    bool start(Handler onEnd) override
    {
        m_onEnd = std::move(onEnd);
        return true;
    }
    std::optional<SessionEnd> currentEnd() const override { return m_current; }

    void setCurrentEnd(std::optional<SessionEnd> end) { m_current = end; }
    void fire(SessionEnd end)
    {
        m_current = end;
        if (m_onEnd)
            m_onEnd(end);
    }

private:
    Handler m_onEnd;
    std::optional<SessionEnd> m_current;
};

} // namespace vantrel
