#include "platform/accounts/logind_login_sessions.h"

#include <systemd/sd-login.h>

#include <cstdlib>
#include <cstring>

namespace vantrel {

bool LogindLoginSessions::hasSession(uid_t uid) const
{
    // "offline", "lingering" and "closing" (logged out, processes left behind) are not a person at the machine.
    char* state = nullptr;
    if (::sd_uid_get_state(uid, &state) < 0)
        return false;
    const bool inUse = std::strcmp(state, "active") == 0 || std::strcmp(state, "online") == 0;
    std::free(state);
    return inUse;
}

} // namespace vantrel
