#include "platform/file_lock/file_lock.h"

#include "core/kit/async_mutex.h"
#include "platform/logging/logger.h"

#include <QFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcorofuture.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

namespace vantrel {

namespace {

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
    auto& slot = mutexes[path];
    if (!slot)
        slot = std::make_unique<AsyncMutex>();
    return *slot;
}

QThreadPool& lockWaiters()
{
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(4);
        return p;
    }();
    return *pool;
}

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

int openLockFile(const QByteArray& path)
{
    // Read-only suffices for flock; the agent cannot write the daemon's runtime folder. Never follow a
    // symlink planted at the lock's name.
    int fd;
    do {
        fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int blockingLock(int fd)
{
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc < 0 && errno == EINTR);
    return rc < 0 ? errno : 0;
}

QString lockPath(const QString& folder, const QString& fileName)
{
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + fileName;
}

} // namespace

QCoro::Task<> withInProcessLock(QString folder, QString fileName, LockedBody body)
{
    const QString path = lockPath(folder, fileName);
    AsyncMutex::Guard guard = co_await inProcessMutex(path.isEmpty() ? fileName : path).lock();
    co_await body();
}

QCoro::Task<> withFileLock(QString folder, QString fileName, LockedBody body)
{
    const QString path = lockPath(folder, fileName);
    AsyncMutex::Guard guard = co_await inProcessMutex(path.isEmpty() ? fileName : path).lock();

    if (path.isEmpty()) {
        lockLog().error(QStringLiteral("file lock unavailable name=%1 reason=no folder").arg(fileName));
        co_await body();
        co_return;
    }

    LockFile file(openLockFile(QFile::encodeName(path)));
    if (file.fd() < 0) {
        const int openError = errno;
        lockLog().error(QStringLiteral("file lock unavailable name=%1 reason=%2")
                            .arg(fileName, QString::fromLocal8Bit(std::strerror(openError))));
        co_await body();
        co_return;
    }

    const int fd = file.fd();
    const int error = co_await QtConcurrent::run(&lockWaiters(), [fd] { return blockingLock(fd); });
    if (error == 0)
        file.setLocked();
    else
        lockLog().error(QStringLiteral("file lock unavailable name=%1 reason=%2")
                            .arg(fileName, QString::fromLocal8Bit(std::strerror(error))));
    co_await body();
}

} // namespace vantrel
