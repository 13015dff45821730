/*
 * Takes and releases the instance lock through one function-local static, so both calls act on the
 * same object; the data folder is created before the lock is tried.
 */
#include "agent/shell/single_instance.h"

#include "agent/shell/agent_paths.h"
#include "platform/process/instance_lock.h"

#include <QDir>

namespace vantrel {

namespace {

InstanceLock& instanceLock()
{
    static InstanceLock lock;
    return lock;
}

} // namespace

bool acquireInstanceLock()
{
    QDir().mkpath(agentPathLocation(AgentPathId::dataFolder));
    return instanceLock().acquire(instanceLockFile()) != InstanceLock::Result::heldElsewhere;
}

void releaseInstanceLock()
{
    instanceLock().release();
}

} // namespace vantrel
