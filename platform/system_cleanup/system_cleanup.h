#pragma once

namespace vantrel {

// How a run of the system cleanup ended.
struct SystemCleanupResult
{
    enum class Outcome {
        done,
        // The administrator's authentication was dismissed.
        dismissed,
        // This user may not run it, even as an administrator.
        notAuthorized,
        // The cleanup, or the package it removes, is not installed here.
        notInstalled,
        // It could not start, or ended with another status.
        failed,
    };

    Outcome outcome = Outcome::failed;
    // The exit status of a failed run; -1 when it could not start or did not exit normally.
    int status = -1;

    bool succeeded() const { return outcome == Outcome::done; }
    bool operator==(const SystemCleanupResult&) const = default;
};

// Removes what the agent left outside the current user's reach, as root. Blocks until done.
class SystemCleanup
{
public:
    virtual ~SystemCleanup() = default;

    virtual SystemCleanupResult run() = 0;
};

} // namespace vantrel
