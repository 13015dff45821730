#pragma once

#include <functional>

namespace vantrel {

enum class PathStatus { satisfied, unsatisfied };

// Watches the system's network path.
class PathMonitor
{
public:
    using UpdateHandler = std::function<void(PathStatus)>;

    virtual ~PathMonitor() = default;

    // Reports the current status soon after the call, then again after every change of the network's
    // links, addresses or routes. Reports arrive on the thread that called `start`.
    virtual void start(UpdateHandler onUpdate) = 0;
    // No report arrives after this returns.
    virtual void cancel() = 0;
};

} // namespace vantrel
