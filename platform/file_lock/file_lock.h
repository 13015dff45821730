#pragma once

#include "core/kit/clock.h"

#include <QString>

#include <qcorotask.h>

#include <chrono>
#include <functional>

namespace vantrel {

using LockedBody = std::function<QCoro::Task<>()>;

// How long a caller waits for another process to let go of a lock before its body runs without it.
inline constexpr std::chrono::seconds kFileLockWaitLimit {15};

// Runs `body` while holding an exclusive advisory lock (flock) on `folder`/`fileName`. The folder is created
// 0700 when missing and must belong to this process's user and be writable by it alone; the file is created
// 0600 and never opened through a symlink. Callers of one thread queue on an in-process async mutex first;
// then the lock is tried without blocking, again and again on `clock`, for at most kFileLockWaitLimit, so
// no event loop blocks and no other process holds the caller up for good. When the folder is unsafe, the
// file cannot be opened or the wait gives up, the body still runs (serialised in-process only) and that is
// logged at error level.
QCoro::Task<> withFileLock(QString folder, QString fileName, LockedBody body, Clock* clock = &Clock::system());

// Runs `body` in the same in-process queue as `withFileLock` on that file, without taking the flock: for
// work that must exclude this thread's holders of the lock and has nothing to exclude in other processes.
QCoro::Task<> withInProcessLock(QString folder, QString fileName, LockedBody body);

} // namespace vantrel
