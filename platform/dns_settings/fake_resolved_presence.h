/*
 * Keeps one flag and one callback: `watch` stores the callback and answers the flag, and
 * `setRunning` calls it synchronously.
 */
#pragma once

#include "platform/dns_settings/resolved_presence.h"

namespace vantrel {

// Tests: systemd-resolved comes and goes with `setRunning`.
class FakeResolvedPresence final : public ResolvedPresence
{
public:
    explicit FakeResolvedPresence(bool running)
        : m_running(running)
    { }

    QCoro::Task<bool> watch(std::function<void(bool running)> onChange) override
    {
        m_onChange = std::move(onChange);
        co_return m_running;
    }

    void setRunning(bool running)
    {
        // Only a real change is reported: a second `setRunning(true)` in a row calls nothing.
        if (running == m_running)
            return;
        m_running = running;
        if (m_onChange)
            m_onChange(running);
    }

private:
    bool m_running;
    std::function<void(bool)> m_onChange;
};

} // namespace vantrel
