#pragma once

#include "platform/path_monitor/path_monitor.h"

namespace vantrel {

// Reports whatever the test tells it to, while started.
class FakePathMonitor final : public PathMonitor
{
public:
    void start(UpdateHandler onUpdate) override { m_onUpdate = std::move(onUpdate); }
    void cancel() override { m_onUpdate = nullptr; }

    bool isRunning() const { return static_cast<bool>(m_onUpdate); }

    void report(PathStatus status)
    {
        if (m_onUpdate)
            m_onUpdate(status);
    }

private:
    UpdateHandler m_onUpdate;
};

} // namespace vantrel
