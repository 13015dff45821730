/*
 * Takes the lock in two steps, open then flock; storing the new descriptor closes any earlier one
 * first, so a repeated `acquire` does not collide with itself.
 */
#include "platform/process/instance_lock.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>

namespace vantrel {

InstanceLock::Result InstanceLock::acquire(const QString& path)
{
    m_fd = UniqueFd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!m_fd)
        return Result::unavailable;
    return ::flock(m_fd.get(), LOCK_EX | LOCK_NB) == 0 ? Result::acquired : Result::heldElsewhere;
}

} // namespace vantrel
