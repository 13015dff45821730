/*
 * Runs a coroutine body under two layers of exclusion: an async mutex for callers on one thread,
 * then a flock for other threads and processes. `withFileLock` queues on the mutex, opens the lock
 * file and polls for the flock; a failure there is logged and the body runs anyway.
 * `withInProcessLock` takes the mutex alone.
 */
#include "platform/file_lock/file_lock.h"

#include "core/kit/async_mutex.h"
#include "platform/files/atomic_file.h"
#include "platform/logging/logger.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/file.h>
#include <unistd.h>
#include <variant>

namespace vantrel {

namespace {

// With the 15 s limit this makes about 300 tries at most.
constexpr std::chrono::milliseconds kRetryInterval {50};

const Logger& lockLog()
{
    static const Logger log(QStringLiteral("lock"));
    return log;
}

AsyncMutex& inProcessMutex(const QString& path)
{
    // Async mutexes serve one thread's event loop; other threads still exclude each other through flock,
    // which locks per open file description.
    thread_local std::map<QString, std::unique_ptr<AsyncMutex>> mutexes;
    // Entries are never erased and the mutex sits behind a pointer, so the returned reference
    // stays valid while other paths are added.
    auto& slot = mutexes[path];
    if (!slot)
        slot = std::make_unique<AsyncMutex>();
    return *slot;
}

// Owns the descriptor; -1 stands for no file. Copying is deleted because two owners would close
// the same descriptor twice.
class LockFile final
{
public:
    explicit LockFile(int fd) : m_fd(fd) {}
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile()
    {
        if (m_fd < 0)
            return;
        if (m_locked)
            ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }

    int fd() const { return m_fd; }
    void setLocked() { m_locked = true; }

private:
    int m_fd;
    bool m_locked = false;
};

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The open lock file, or the reason there is none.
std::variant<int, QString> openLockFile(const QString& folder, const QString& path)
{
    // A folder that another user could write to would let them swap the file for one they hold.
    if (!files::makeFolders(folder, 0700, 0755) || !files::isSafeFolder(folder, files::FolderAccess::othersMayRead))
        return QStringLiteral("unsafe folder %1").arg(folder);
    int fd;
    do {
        // O_NOFOLLOW makes the open fail if the file is a symlink. O_CLOEXEC keeps an executed
        // child from inheriting the descriptor, which would keep the flock held after a plain
        // close here.
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errorText(errno);
    return fd;
}

// 0 once the lock is held, EWOULDBLOCK when another holder kept it past the limit, else the error.
QCoro::Task<int> lockWithinLimit(int fd, Clock* clock)
{
    const auto deadline = clock->elapsed() + kFileLockWaitLimit;
    for (;;) {
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (rc < 0 && errno == EINTR);
        const int error = rc == 0 ? 0 : errno;
        // The deadline is checked after a try, so the lock is tried at least once; an error other
        // than EWOULDBLOCK ends the wait at once.
        if (error != EWOULDBLOCK || clock->elapsed() >= deadline)
            co_return error;
        co_await clock->sleep(kRetryInterval);
    }
}

QString lockPath(const QString& folder, const QString& fileName)
{
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + fileName;
}

} // namespace

QCoro::Task<> withInProcessLock(QString folder, QString fileName, LockedBody body)
{
    const QString path = lockPath(folder, fileName);
    // Without a folder the bare file name is the key. `withFileLock` must derive its key the same
    // way, or the two would queue on different mutexes.
    AsyncMutex::Guard guard = co_await inProcessMutex(path.isEmpty() ? fileName : path).lock();
    co_await body();
}

QCoro::Task<> withFileLock(QString folder, QString fileName, LockedBody body, Clock* clock)
{
    const QString path = lockPath(folder, fileName);
    AsyncMutex::Guard guard = co_await inProcessMutex(path.isEmpty() ? fileName : path).lock();

    auto opened = path.isEmpty() ? std::variant<int, QString>(QStringLiteral("no folder")) : openLockFile(folder, path);
    // Declared after `guard` and so destroyed before it: the flock is released before the next
    // caller in this thread's queue gets its turn, and also when the body throws.
    LockFile file(std::holds_alternative<int>(opened) ? std::get<int>(opened) : -1);
    if (const auto* reason = std::get_if<QString>(&opened)) {
        lockLog().error(QStringLiteral("file lock unavailable name=%1 reason=%2").arg(fileName, *reason));
    } else {
        const int error = co_await lockWithinLimit(file.fd(), clock);
        if (error == 0)
            file.setLocked();
        else if (error == EWOULDBLOCK)
            lockLog().error(QStringLiteral("file lock wait given up name=%1 after=%2s; running unlocked")
                                .arg(fileName)
                                .arg(kFileLockWaitLimit.count()));
        else
            lockLog().error(QStringLiteral("file lock unavailable name=%1 reason=%2").arg(fileName, errorText(error)));
    }
    co_await body();
}

} // namespace vantrel
