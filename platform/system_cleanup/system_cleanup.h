#pragma once

namespace vantrel {

// Removes what the agent left outside the current user's reach, as root. Blocks until done.
class SystemCleanup
{
public:
    virtual ~SystemCleanup() = default;

    // True when the cleanup ran as root and ended with status 0; false when it could not start or the
    // administrator's authorization was refused.
    virtual bool run() = 0;
};

} // namespace vantrel
