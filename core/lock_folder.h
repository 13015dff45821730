#pragma once

#include <QString>

namespace vantrel {

// Where this program's lock files ("token-refresh.lock", "provisioning-enroll.lock") live: a folder that only
// the program's user can open, so that no other user can hold one of its locks. The agent's runtime folder,
// unless the daemon sets its own at start. The two programs share no lock file.
void setLockFolder(QString folder);
QString lockFolder();

} // namespace vantrel
