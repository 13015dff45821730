#pragma once

namespace vantrel {

// pkexec's own exit statuses: the authentication dialog was dismissed, or the action was not authorized.
inline constexpr int kPkexecDismissed = 126;
inline constexpr int kPkexecNotAuthorized = 127;

} // namespace vantrel
