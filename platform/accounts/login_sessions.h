#pragma once

#include <sys/types.h>

namespace vantrel {

// Who is logged in to the machine, as its login manager records it.
class LoginSessions
{
public:
    virtual ~LoginSessions() = default;

    // Whether `uid` has a login session that is in use: at a seat or remote, in the foreground or not. A user
    // whose only processes were left behind by a session that ended, or whose services linger without one,
    // has none. Callable from any thread.
    virtual bool hasSession(uid_t uid) const = 0;
};

} // namespace vantrel
