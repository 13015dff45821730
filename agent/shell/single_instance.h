#pragma once

namespace vantrel {

// Takes the process's single-instance lock on "instance.lock" in the agent's data folder. False only when
// another process holds it; a folder or file that cannot be used lets the agent run unprotected.
bool acquireInstanceLock();
// Lets the next copy take the lock; the relaunch of a replacement calls it before starting that copy.
void releaseInstanceLock();

} // namespace vantrel
