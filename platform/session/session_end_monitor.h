#pragma once

#include <functional>
#include <optional>

namespace vantrel {

// Why the desktop session is going away.
enum class SessionEnd {
    // The user logs out (the session closes).
    logout,
    // The machine shuts down or restarts.
    shutdown,
};

// Tells when the user's session ends or the machine goes down, and whether either is under way now.
class SessionEndMonitor
{
public:
    using Handler = std::function<void(SessionEnd)>;

    virtual ~SessionEndMonitor() = default;

    // Reports arrive on the thread that called `start`. False when the source cannot be watched.
    virtual bool start(Handler onEnd) = 0;
    // What is under way at this moment, if anything.
    virtual std::optional<SessionEnd> currentEnd() const = 0;
};

} // namespace vantrel
