#include "platform/file_lock/file_lock.h"

#include "tests/support/run_task.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantrel;

namespace {

// A child process that takes the lock, reports it on `ready` and holds it until `release` is readable.
pid_t holdLockInChild(const QByteArray& path, int ready, int release)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    const int fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
        ::_exit(1);
    char byte = 'l';
    if (::write(ready, &byte, 1) != 1 || ::read(release, &byte, 1) != 1)
        ::_exit(1);
    ::flock(fd, LOCK_UN);
    ::_exit(0);
}

QCoro::Task<> markRan(bool* ran, const int* ticks, int* ticksAtRun)
{
    *ran = true;
    *ticksAtRun = *ticks;
    co_return;
}

} // namespace

// The lock excludes another process, and waiting for it keeps this process's event loop running.
TEST(FileLock, WaitsForAnotherProcessWithoutBlockingTheEventLoop)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child
        = holdLockInChild(QFile::encodeName(dir.path() + u"/token-refresh.lock"_qs), ready[1], release[0]);
    ASSERT_GT(child, 0);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child took the lock";

    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(5);

    bool ran = false;
    int ticksAtRun = -1;
    auto task
        = withFileLock(dir.path(), u"token-refresh.lock"_qs, [&]() { return markRan(&ran, &ticks, &ticksAtRun); });
    EXPECT_TRUE(test::spinUntil([&] { return ticks >= 10; })) << "the event loop kept running";
    EXPECT_FALSE(ran) << "the body waits while the other process holds the lock";

    const int ticksAtRelease = ticks;
    ASSERT_EQ(::write(release[1], "r", 1), 1);
    EXPECT_TRUE(test::spinUntil([&] { return ran; }));
    EXPECT_GE(ticksAtRun, ticksAtRelease);

    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
    test::runTask(std::move(task));
}
