#pragma once

#include "platform/posix/unique_fd.h"

#include <QString>

namespace vantrel {

// An exclusive advisory lock (flock) on one file, held for as long as this object keeps it. The descriptor is
// close-on-exec, so a program this process starts never inherits the lock.
class InstanceLock final
{
public:
    enum class Result {
        acquired,
        // Another open of the file holds the lock: another process, or another lock in this one.
        heldElsewhere,
        // The file could not be opened; nothing is locked.
        unavailable,
    };

    // Opens `path` (created 0644 when missing) and tries the lock without waiting. The descriptor stays open
    // until `release`, also when another holder keeps the lock.
    Result acquire(const QString& path);
    void release() { m_fd.reset(); }

private:
    UniqueFd m_fd;
};

} // namespace vantrel
