/*
 * Checks the lock that keeps a second agent from running and the relaunch that has to give it up
 * in time. The lock is tried both from this process and through the flock tool, which shows what a
 * separate process would find. The relaunch tests use a small script as the new copy of the agent
 * and record the exit status instead of exiting. The lock and the permission to quit are
 * process-wide, so tests that take them must give them back.
 */
#include "agent/shell/agent_paths.h"
#include "agent/shell/app_relaunch.h"
#include "agent/shell/quit_policy.h"
#include "agent/shell/single_instance.h"
#include "platform/process/instance_lock.h"
#include "platform/user_units/fake_user_service_manager.h"
#include "tests/agent/shell/shell_fixture.h"
#include "tests/support/run_task.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace vantrel;
using test::ShellHome;

namespace {

// Whether another process can take the lock on `path` at this moment (flock(1) without waiting).
bool freeForAnotherProcess(const QString& path)
{
    QProcess flock;
    // The tool runs "true" under the lock and passes on its status 0, or fails at once if the lock
    // is taken. The lock is free again when the tool ends, so asking does not disturb the test.
    flock.start(QStringLiteral("flock"), {QStringLiteral("--nonblock"), path, QStringLiteral("true")});
    flock.waitForFinished();
    return flock.exitStatus() == QProcess::NormalExit && flock.exitCode() == 0;
}

TEST(InstanceLock, OneHolderAtATime)
{
    ShellHome home;
    const QString path = home.root() + QStringLiteral("/instance.lock");
    InstanceLock first;
    InstanceLock second;
    ASSERT_EQ(first.acquire(path), InstanceLock::Result::acquired);
    // A second object in the same process is refused just like another process would be.
    EXPECT_EQ(second.acquire(path), InstanceLock::Result::heldElsewhere);
    EXPECT_FALSE(freeForAnotherProcess(path));

    first.release();
    EXPECT_EQ(second.acquire(path), InstanceLock::Result::acquired);
    // A missing folder is reported apart from a held lock, and acquire() does not create it. The
    // caller can thus tell "another agent runs" from "no lock can be had".
    EXPECT_EQ(InstanceLock().acquire(home.root() + QStringLiteral("/missing/instance.lock")),
        InstanceLock::Result::unavailable);
}

TEST(InstanceLock, AgentTakesItInItsDataFolderAndChildrenDoNotInheritIt)
{
    ShellHome home;
    ASSERT_TRUE(acquireInstanceLock());
    const QString path = home.home() + QStringLiteral("/.local/share/vantrel/instance.lock");
    ASSERT_EQ(instanceLockFile(), path);
    EXPECT_FALSE(freeForAnotherProcess(path));
    EXPECT_EQ(InstanceLock().acquire(path), InstanceLock::Result::heldElsewhere);

    QProcess child;
    // The child starts while the lock is held and outlives the check. A flock lock belongs to the
    // open file, so an inherited descriptor could keep it held after the agent has let go.
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    releaseInstanceLock();
    EXPECT_TRUE(freeForAnotherProcess(path)) << "a child kept the lock's descriptor";
    child.kill();
    child.waitForFinished();
}

TEST(InstanceLock, UnusableDataFolderLetsTheAgentRun)
{
    ShellHome home;
    // A file where the data folder should be.
    ShellHome::write(home.home() + QStringLiteral("/.local/share/vantrel"));
    // True means that the agent may run, not that it holds a lock: here a file blocks the folder
    // and no lock file can be made.
    EXPECT_TRUE(acquireInstanceLock());
    releaseInstanceLock();
}

class RelaunchTest : public ::testing::Test
{
protected:
    // A relaunch leaves termination allowed, and a test that stops early may still hold the lock;
    // either would change the outcome of later tests.
    void TearDown() override
    {
        releaseInstanceLock();
        setAllowTermination(false);
    }
};

TEST_F(RelaunchTest, ReplacementFindsTheLockFree)
{
    ShellHome home;
    ASSERT_TRUE(acquireInstanceLock());
    const QString folder = home.root() + QStringLiteral("/vantrel");
    const QString report = home.root() + QStringLiteral("/report");
    // The new copy tries the lock the way the agent does, and says what it found.
    ShellHome::write(folder + QStringLiteral("/VantrelDesktopAgent"),
        QStringLiteral("#!/bin/sh\nif flock --nonblock '%1' true; then echo free; else echo held; fi > '%2'\n")
            .arg(instanceLockFile(), report)
            .toUtf8());
    // The script has to be executable, because it is started as a program by its path.
    QFile::setPermissions(
        folder + QStringLiteral("/VantrelDesktopAgent"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    FakeUserServiceManager services;
    QList<int> exits;

    // The exit function only records the status, so this process lives on to read what the new
    // copy found.
    relaunchReplacement(services, folder, [&](int status) { exits.append(status); });

    EXPECT_EQ(exits, QList<int> {0});
    EXPECT_TRUE(allowTermination());
    // Waits for one of the two complete lines. The shell creates the report before it writes to
    // it, so waiting for the file alone could read it empty.
    ASSERT_TRUE(
        test::spinUntil([&] { return ShellHome::read(report) == "free\n" || ShellHome::read(report) == "held\n"; }));
    EXPECT_EQ(ShellHome::read(report), "free\n");
    EXPECT_EQ(services.calls(), QStringList {"start " + folder + "/VantrelDesktopAgent"})
        << "outside the launch agent's unit the new copy gets a scope of its own";
}

TEST_F(RelaunchTest, InsideTheUnitTheServiceManagerRestartsIt)
{
    ShellHome home;
    FakeUserServiceManager services;
    services.runningUnit = QStringLiteral("ai.vantrel.desktop-agent.service");
    QList<int> exits;

    // The folder does not exist. Inside the unit nothing has to be started from it, since the
    // service manager is asked to restart the unit; the old copy still exits with 0.
    relaunchReplacement(services, home.root() + QStringLiteral("/none"), [&](int status) { exits.append(status); });

    EXPECT_EQ(services.calls(), QStringList {"restart ai.vantrel.desktop-agent.service"});
    EXPECT_EQ(exits, QList<int> {0});
}

} // namespace
