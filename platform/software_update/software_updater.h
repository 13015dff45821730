#pragma once

#include <functional>

namespace vantrel {

// The agent's self-update. Packages update through the system's package manager, so the Linux backend is
// the null updater; the hooks are those an updater calls before it replaces and restarts the agent.
class SoftwareUpdater
{
public:
    struct Hooks
    {
        // Before an update is installed.
        std::function<void()> willInstallUpdate;
        // Whether the agent may be restarted after an update.
        std::function<bool()> shouldRelaunch;
        // An update waits for the agent to quit; `installNow` installs it at once.
        std::function<bool(std::function<void()> installNow)> willInstallOnQuit;
    };

    virtual ~SoftwareUpdater() = default;

    virtual void start(Hooks hooks) = 0;
};

class NullSoftwareUpdater final : public SoftwareUpdater
{
public:
    void start(Hooks) override { }
};

} // namespace vantrel
