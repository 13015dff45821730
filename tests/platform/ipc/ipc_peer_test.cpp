#include "platform/ipc/ipc_peer.h"

#include "tests/support/network_namespace.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {
namespace {

TEST(UntrustedExecutable, OnlyARootOwnedProgramThatOthersCannotWrite)
{
    VANTREL_REQUIRE_ROOT("files owned by another user");
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case
    {
        const char* name;
        mode_t mode;
        uid_t owner;
        bool relaxed;
        bool trusted;
    };
    const Case cases[] = {
        {"root 0755", 0755, 0, false, true},
        {"root 0700", 0700, 0, false, true},
        {"group-writable", 0775, 0, false, false},
        {"world-writable", 0757, 0, false, false},
        {"another owner", 0755, 1000, false, false},
        {"another owner, relaxed for tests", 0755, 1000, true, true},
        {"world-writable, relaxed for tests", 0777, 1000, true, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QString::number(++n));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), c.owner, 0), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        EXPECT_EQ(!untrustedExecutable(path, !c.relaxed), c.trusted);
    }
    EXPECT_TRUE(untrustedExecutable(folder.filePath(QStringLiteral("missing")), false));
    EXPECT_TRUE(untrustedExecutable(folder.path(), false)) << "a folder is no program";
    EXPECT_TRUE(untrustedExecutable(QString(), false));
}

class CheckIpcPeer : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds), 0); }
    void TearDown() override
    {
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }

    IpcPeerRequirement self() const
    {
        // The test binary is root's only when the tests run as root.
        return IpcPeerRequirement {QCoreApplication::applicationFilePath(), std::nullopt, ::geteuid() == 0};
    }

    int m_fds[2] = {-1, -1};
};

TEST_F(CheckIpcPeer, AcceptsThePeerRunningTheProgramWithItsStartTime)
{
    const IpcPeerCheck check = checkIpcPeer(m_fds[0], self());
    ASSERT_TRUE(check.peer) << check.refusal.toStdString();
    EXPECT_EQ(check.peer->pid, qint64(::getpid()));
    EXPECT_EQ(check.peer->uid, ::geteuid());
    EXPECT_GT(check.peer->startTime, 0u);
    EXPECT_TRUE(check.refusal.isEmpty());
}

TEST_F(CheckIpcPeer, RefusesAnotherProgramAnotherUserAndANonSocket)
{
    IpcPeerRequirement otherProgram = self();
    otherProgram.executable = QStringLiteral("/bin/sh");
    otherProgram.executableMustBeRootOwned = false;
    IpcPeerRequirement otherUser = self();
    otherUser.uid = ::geteuid() + 1;

    for (const auto& requirement : {otherProgram, otherUser}) {
        const IpcPeerCheck check = checkIpcPeer(m_fds[0], requirement);
        EXPECT_FALSE(check.peer);
        EXPECT_EQ(check.pid, qint64(::getpid()));
        EXPECT_FALSE(check.refusal.isEmpty());
    }
    EXPECT_FALSE(checkIpcPeer(-1, self()).peer);
}

} // namespace
} // namespace vantrel
