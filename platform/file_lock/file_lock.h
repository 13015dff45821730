#pragma once

#include <QString>

#include <qcorotask.h>

#include <functional>

namespace vantrel {

using LockedBody = std::function<QCoro::Task<>()>;

// Runs `body` while holding an exclusive advisory lock (flock) on `folder`/`fileName`, created empty when
// missing. Callers of one thread queue on an in-process async mutex first, and the flock wait runs on a
// worker thread, so no event loop blocks while another holder finishes. When the folder is empty or the
// file cannot be opened or locked, the body still runs (serialised in-process only) and that is logged
// at error level.
QCoro::Task<> withFileLock(QString folder, QString fileName, LockedBody body);

// Runs `body` in the same in-process queue as `withFileLock` on that file, without taking the flock: for
// work that must exclude this thread's holders of the lock while the process waiting for its answer may
// itself hold the flock.
QCoro::Task<> withInProcessLock(QString folder, QString fileName, LockedBody body);

} // namespace vantrel
