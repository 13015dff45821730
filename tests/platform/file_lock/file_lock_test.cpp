/*
 * Tests withFileLock against real flock locks held by forked child processes. Pipes keep the two
 * sides in step: the child sends a byte once it has the lock and keeps it until a byte comes back.
 * The body passed to withFileLock runs in each case, after the lock is free, after the wait limit,
 * or at once when the lock file cannot be used. The log tells whether it ran without the lock.
 */
#include "platform/file_lock/file_lock.h"

#include "platform/logging/logger.h"
#include "tests/support/file_mode.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vantrel;

namespace {

// A child process that takes the lock, reports it on `ready` and holds it until `release` is readable.
pid_t holdLockInChild(const QByteArray& path, int ready, int release)
{
    // The parent returns at once with the child's pid, or with -1 when the fork failed; only the
    // child goes on below.
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    const int fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    // The child leaves through _exit, so it does not run the exit handlers or flush the buffers it
    // inherited from the test program.
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
        ::_exit(1);
    char byte = 'l';
    // The byte is written only after flock has returned, so whoever reads it knows that the lock
    // is held. The read then blocks, and the lock stays held meanwhile.
    if (::write(ready, &byte, 1) != 1 || ::read(release, &byte, 1) != 1)
        ::_exit(1);
    ::flock(fd, LOCK_UN);
    ::_exit(0);
}

// Copies the tick count at the moment the body runs, so the test can tell whether that was before
// or after the release.
QCoro::Task<> markRan(bool* ran, const int* ticks, int* ticksAtRun)
{
    *ran = true;
    *ticksAtRun = *ticks;
    co_return;
}

QCoro::Task<> noteRan(bool* ran)
{
    *ran = true;
    co_return;
}

// A child process holding `path` locked until the returned pipe's write end is closed.
class LockHolder final
{
public:
    explicit LockHolder(const QString& path)
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(m_release) != 0)
            return;
        m_child = holdLockInChild(QFile::encodeName(path), ready[1], m_release[0]);
        char byte = 0;
        // Holding is true only when the fork worked and the child's byte arrived; tests check it
        // before they rely on the lock.
        m_holding = m_child > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~LockHolder()
    {
        // The byte ends the child's blocking read, so it unlocks and exits, and waitpid then
        // collects it. Without a child there is nobody to release or wait for.
        if (m_child > 0) {
            (void)::write(m_release[1], "r", 1);
            ::waitpid(m_child, nullptr, 0);
        }
        ::close(m_release[0]);
        ::close(m_release[1]);
    }

    bool holding() const { return m_holding; }

private:
    int m_release[2] = {-1, -1};
    pid_t m_child = -1;
    bool m_holding = false;
};

class FileLockLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        setLogSink(m_log);
    }
    void TearDown() override { setLogSink(std::make_shared<MemoryLogSink>()); }

    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    QTemporaryDir m_dir;
    std::shared_ptr<MemoryLogSink> m_log = std::make_shared<MemoryLogSink>();
};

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
    // Ten ticks of 5 ms mean that the loop ran for about 50 ms with the lock still wanted. A
    // blocking flock in this process would have stopped the timer.
    EXPECT_TRUE(test::spinUntil([&] { return ticks >= 10; })) << "the event loop kept running";
    EXPECT_FALSE(ran) << "the body waits while the other process holds the lock";

    const int ticksAtRelease = ticks;
    ASSERT_EQ(::write(release[1], "r", 1), 1);
    EXPECT_TRUE(test::spinUntil([&] { return ran; }));
    // A lower count would mean that the body ran before the child was told to let go.
    EXPECT_GE(ticksAtRun, ticksAtRelease);

    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit status 0 shows that the child kept the lock until it read the release byte, since its
    // other paths exit with 1.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
    // The task is finished here, while the folder and the locals its body points to still exist.
    test::runTask(std::move(task));
}

// A holder that never lets go holds a waiter up for the limit only; then the body runs and the log says so.
TEST_F(FileLockLogTest, GivesUpOnAHolderThatNeverLetsGo)
{
    ASSERT_TRUE(QDir().mkpath(path(u"locks"_qs)));
    // The folder must be private, or withFileLock would turn it down at once and never wait for
    // the holder.
    ASSERT_EQ(::chmod(QFile::encodeName(path(u"locks"_qs)).constData(), 0700), 0);
    LockHolder holder(path(u"locks/token-refresh.lock"_qs));
    ASSERT_TRUE(holder.holding());

    // The wait runs on a virtual clock, so the 15 seconds pass without real delay.
    VirtualClock clock;
    bool ran = false;
    auto task = withFileLock(
        path(u"locks"_qs), u"token-refresh.lock"_qs, [&]() { return noteRan(&ran); }, &clock);
    // Pending events are handled first, so the task is already waiting on the clock when the time
    // moves.
    test::drainEvents();
    // One second short of the limit, at 14 of 15 seconds, the body must still wait; the last
    // second below reaches the limit exactly.
    clock.advance(kFileLockWaitLimit - std::chrono::seconds(1));
    test::drainEvents();
    EXPECT_FALSE(ran) << "the body waits while the other process holds the lock";

    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(test::spinUntil([&] { return ran; }));
    EXPECT_TRUE(
        m_log->messages().contains(u"file lock wait given up name=token-refresh.lock after=15s; running unlocked"_qs))
        << m_log->messages().join(u'\n').toStdString();
    test::runTask(std::move(task));
}

// Only the program's own user can open its lock files: the folder is made private and the file 0600, a
// planted symlink is never followed, and a folder that others may write to is not used.
TEST_F(FileLockLogTest, KeepsItsLockFilesToItsOwnUser)
{
    // With a umask of 0 nothing is masked out, so the modes 0700 and 0600 checked below must come
    // from withFileLock itself.
    const mode_t previous = ::umask(0);
    bool ran = false;
    test::runTask(withFileLock(path(u"run/locks"_qs), u"provisioning-enroll.lock"_qs, [&]() { return noteRan(&ran); }));
    ::umask(previous);
    EXPECT_TRUE(ran);
    EXPECT_EQ(test::fileModeOf(path(u"run/locks"_qs)), 0700u);
    EXPECT_EQ(test::fileModeOf(path(u"run/locks/provisioning-enroll.lock"_qs)), 0600u);
    // An empty log means that the lock was really taken, since running without it leaves a
    // message.
    EXPECT_TRUE(m_log->messages().isEmpty()) << m_log->messages().join(u'\n').toStdString();

    QFile target(path(u"target"_qs));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.close();
    ASSERT_EQ(::chmod(QFile::encodeName(path(u"target"_qs)).constData(), 0644), 0);
    // The link sits under the lock file's own name in an otherwise good folder, so only the link
    // can be the reason for the failure.
    ASSERT_EQ(::symlink(QFile::encodeName(path(u"target"_qs)).constData(),
                  QFile::encodeName(path(u"run/locks/token-refresh.lock"_qs)).constData()),
        0);
    ASSERT_TRUE(QDir().mkpath(path(u"open"_qs)));
    ASSERT_EQ(::chmod(QFile::encodeName(path(u"open"_qs)).constData(), 0777), 0);

    for (const QString& folder : {path(u"run/locks"_qs), path(u"open"_qs)}) {
        SCOPED_TRACE(folder.toStdString());
        // The log is cleared for each folder, so the count of one below belongs to this round
        // alone.
        m_log->clear();
        ran = false;
        test::runTask(withFileLock(folder, u"token-refresh.lock"_qs, [&]() { return noteRan(&ran); }));
        EXPECT_TRUE(ran) << "the body runs all the same";
        ASSERT_EQ(m_log->messages().size(), 1);
        EXPECT_TRUE(m_log->messages().first().startsWith(u"file lock unavailable name=token-refresh.lock reason="_qs));
    }
    // The open folder is turned down before any lock file is created in it.
    EXPECT_FALSE(QFile::exists(path(u"open/token-refresh.lock"_qs)));
    // Had the link been followed and the file made private, the target would now be 0600.
    EXPECT_EQ(test::fileModeOf(path(u"target"_qs)), 0644u) << "the symlink's target is left alone";
}
