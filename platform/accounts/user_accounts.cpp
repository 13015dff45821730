/*
 * Looks up users through logind's seat records and the system's account and group databases,
 * keeping no state between calls.
 */
#include "platform/accounts/user_accounts.h"

#include <grp.h>
#include <pwd.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace vantrel {

std::optional<uid_t> consoleUserId()
{
    char* session = nullptr;
    if (::sd_seat_get_active("seat0", &session, nullptr) < 0)
        return std::nullopt;
    uid_t user = 0;
    // The result must be checked, because `user` starts as 0, which is root's uid.
    const int result = ::sd_session_get_uid(session, &user);
    std::free(session);
    return result < 0 ? std::nullopt : std::optional(user);
}

bool isAdministrator(uid_t user)
{
    const passwd* account = ::getpwuid(user);
    if (!account)
        return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // When the buffer is too small, the call fails and puts the needed size in `count`: with 100
    // groups the first try fails and the second has room for 100.
    if (::getgrouplist(account->pw_name, account->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (::getgrouplist(account->pw_name, account->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    // Drops unused slots, whose zeros would otherwise read as membership of group 0.
    groups.resize(static_cast<size_t>(count));
    for (const char* name : {"sudo", "admin", "wheel"}) {
        if (const group* administrators = ::getgrnam(name)) {
            for (const gid_t member : groups) {
                if (member == administrators->gr_gid)
                    return true;
            }
        }
    }
    return false;
}

uid_t realUserId()
{
    return ::getuid();
}

} // namespace vantrel
