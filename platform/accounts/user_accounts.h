#pragma once

#include <optional>
#include <sys/types.h>

namespace vantrel {

// The user of the active session on the machine's main seat; none when nobody is logged in there.
std::optional<uid_t> consoleUserId();
// Members of "sudo", "admin" or "wheel" administer the machine.
bool isAdministrator(uid_t user);
uid_t realUserId();

} // namespace vantrel
