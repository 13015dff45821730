/*
 * Checks how the server decides which process is at the other end of a Unix socket and whether to
 * serve it. The tests go from the program file's owner and mode, through the peer's program and
 * user, to the state of the client process: alive, untraced and the sole holder of its end. This
 * process plays the client itself over a socket pair, or forks a child that connects to a
 * listening socket. A forked child still runs the test binary, so it meets the program requirement
 * without an exec.
 */
#include "platform/ipc/ipc_peer.h"

#include "platform/accounts/fake_login_sessions.h"
#include "tests/support/network_namespace.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantrel {
namespace {

// untrustedExecutable() answers something truthy when it refuses, so the table compares its
// negation. Its second argument demands root ownership; passing false waives the write-bit check
// as well, as the 0777 row owned by user 1000 shows.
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
        // The mode is set explicitly because the one given at creation depends on the umask.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
        EXPECT_EQ(!untrustedExecutable(path, !c.relaxed), c.trusted);
    }
    // Even with the ownership rule waived, the path must name an existing regular file.
    EXPECT_TRUE(untrustedExecutable(folder.filePath(QStringLiteral("missing")), false));
    EXPECT_TRUE(untrustedExecutable(folder.path(), false)) << "a folder is no program";
    EXPECT_TRUE(untrustedExecutable(QString(), false));
}

// Both ends of the socket pair belong to this process, so the kernel reports the test itself as
// the peer of m_fds[0].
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
    // The start time goes with the pid, because a pid alone can be reused by a later process.
    EXPECT_GT(check.peer->startTime, 0u);
    EXPECT_TRUE(check.refusal.isEmpty());
}

TEST_F(CheckIpcPeer, RefusesAnotherProgramAnotherUserAndANonSocket)
{
    IpcPeerRequirement otherProgram = self();
    otherProgram.executable = QStringLiteral("/bin/sh");
    // With the ownership rule off, only the program's path is left to cause the refusal.
    otherProgram.executableMustBeRootOwned = false;
    IpcPeerRequirement otherUser = self();
    otherUser.uid = ::geteuid() + 1;

    for (const auto& requirement : {otherProgram, otherUser}) {
        const IpcPeerCheck check = checkIpcPeer(m_fds[0], requirement);
        EXPECT_FALSE(check.peer);
        // A refused check still carries the pid, so the caller can say whom it turned away.
        EXPECT_EQ(check.pid, qint64(::getpid()));
        EXPECT_FALSE(check.refusal.isEmpty());
    }
    // No credentials can be read from an invalid descriptor, and that must count as a refusal.
    EXPECT_FALSE(checkIpcPeer(-1, self()).peer);
}

// A listening socket in a temporary folder; a child of this test connects to it as the client.
class RecheckIpcClient : public ::testing::Test
{
protected:
    enum class Child { connects, connectsTraced, connectsAndExits };

    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(m_listener, 0);
        m_address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(m_folder.filePath(QStringLiteral("s")));
        // Strictly less, so that at least one zero byte of the zeroed address is left to end the
        // path.
        ASSERT_LT(std::size_t(path.size()), sizeof m_address.sun_path);
        std::memcpy(m_address.sun_path, path.constData(), std::size_t(path.size()));
        ASSERT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&m_address), sizeof m_address), 0);
        ASSERT_EQ(::listen(m_listener, 4), 0);
    }

    void TearDown() override
    {
        // The test for a positive pid matters: kill() with -1 signals every process the caller may
        // signal. Tests that reap the child themselves therefore put -1 back into m_child.
        if (m_child > 0) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        for (int fd : {m_listener, m_accepted})
            if (fd >= 0)
                ::close(fd);
    }

    IpcPeerRequirement self() const
    {
        return IpcPeerRequirement {QCoreApplication::applicationFilePath(), std::nullopt, ::geteuid() == 0};
    }

    // Forks a child that connects as `how` says; answers the accepted end once the child is connected.
    int acceptChild(Child how)
    {
        // The child writes one byte into this pipe once it is connected, and the parent waits for
        // that byte before it goes on.
        int ready[2];
        if (::pipe(ready) != 0)
            return -1;
        m_child = ::fork();
        if (m_child == 0) {
            // Makes this test the child's tracer before the child connects, so the server's check
            // cannot run ahead of the tracing.
            if (how == Child::connectsTraced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
                ::_exit(1);
            // Opened after the fork, so the child alone holds this end, and with close-on-exec
            // set, as checkIpcClient() demands of an honest client.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&m_address), sizeof m_address) != 0)
                ::_exit(1);
            // The connection stays in the listener's queue after the exit, so the parent can still
            // accept it.
            if (how == Child::connectsAndExits)
                ::_exit(0);
            char byte = 'c';
            (void)::write(ready[1], &byte, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        // Works whether the child is still running or already gone, since a completed connect
        // waits in the backlog.
        m_accepted = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        char byte = 0;
        if (how != Child::connectsAndExits)
            (void)::read(ready[0], &byte, 1);
        ::close(ready[0]);
        return m_accepted;
    }

    QTemporaryDir m_folder;
    sockaddr_un m_address {};
    int m_listener = -1;
    int m_accepted = -1;
    pid_t m_child = -1;
};

TEST_F(RecheckIpcClient, AcceptsAClientThatHoldsItsOwnEndUntracedUntilItExits)
{
    const int fd = acceptChild(Child::connects);
    ASSERT_GE(fd, 0);
    const IpcClientCheck accepted = checkIpcClient(fd, self());
    ASSERT_TRUE(accepted.check.peer) << accepted.check.refusal.toStdString();
    // Refers into `accepted`, which has to live as long as the rechecks use it.
    const IpcPeer& peer = *accepted.check.peer;
    EXPECT_EQ(peer.pid, qint64(m_child));
    ASSERT_TRUE(accepted.process) << "every kernel the daemon runs on gives pidfds";
    // With the pidfd, and with the start time alone where the kernel gives none.
    for (const IpcPeerProcess* process : {accepted.process.get(), static_cast<const IpcPeerProcess*>(nullptr)})
        EXPECT_EQ(recheckIpcClient(peer, process, self()), std::nullopt);

    // Once the process is gone, its pid names nobody the server knows.
    ::kill(m_child, SIGKILL);
    ::waitpid(std::exchange(m_child, -1), nullptr, 0);
    // The child was reaped and not just killed, so it is no zombie that still answers to its pid.
    // Both ways of rechecking must notice that.
    for (const IpcPeerProcess* process : {accepted.process.get(), static_cast<const IpcPeerProcess*>(nullptr)})
        EXPECT_EQ(recheckIpcClient(peer, process, self()), std::optional(QStringLiteral("the process is gone")));
}

TEST_F(RecheckIpcClient, RefusesATracedClient)
{
    const int fd = acceptChild(Child::connectsTraced);
    ASSERT_GE(fd, 0);
    const IpcClientCheck check = checkIpcClient(fd, self());
    EXPECT_FALSE(check.check.peer);
    EXPECT_EQ(check.check.refusal, QStringLiteral("the process is traced"));
}

// Waiting for the child first makes the order certain: the socket still names its pid, but no
// process stands behind it when the check runs.
TEST_F(RecheckIpcClient, RefusesAClientThatExitedBeforeTheCheck)
{
    const int fd = acceptChild(Child::connectsAndExits);
    ASSERT_GE(fd, 0);
    ::waitpid(std::exchange(m_child, -1), nullptr, 0);
    EXPECT_FALSE(checkIpcClient(fd, self()).check.peer);
}

// The pid that connected must hold its end itself, opened by the program it runs now (close-on-exec set): an
// end it lets another process use, or one that came through an exec, is refused.
TEST(CheckIpcClientEnds, RefusesAnEndCarriedOverAnExecOrLeftToAnotherProcess)
{
    const IpcPeerRequirement self {QCoreApplication::applicationFilePath(), std::nullopt, ::geteuid() == 0};
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // The starting point is an accepted client: this process holds the far end alone, with
    // close-on-exec set. The steps below each spoil one of these conditions.
    const IpcClientCheck check = checkIpcClient(fds[0], self);
    ASSERT_TRUE(check.check.peer) << check.check.refusal.toStdString();

    // Clears close-on-exec. A descriptor without the flag could have survived an exec, so the
    // check refuses on the flag alone; no exec takes place here.
    ASSERT_EQ(::fcntl(fds[1], F_SETFD, 0), 0);
    EXPECT_EQ(checkIpcClient(fds[0], self).check.refusal,
        QStringLiteral("its end of the connection was opened before its program ran"));

    // The child inherits a copy of both ends. Once the parent closes its own fds[1], the child
    // alone holds the far end, while the socket's credentials still name the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    ::close(fds[1]);
    EXPECT_EQ(
        checkIpcClient(fds[0], self).check.refusal, QStringLiteral("another process holds its end of the connection"));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(fds[0]);
}

// Reading every descriptor of a client takes time in proportion to how many it holds: past the bound the client
// is refused unread.
TEST(CheckIpcClientEnds, RefusesAClientWithMoreDescriptorsThanAreChecked)
{
    IpcPeerRequirement self {QCoreApplication::applicationFilePath(), std::nullopt, ::geteuid() == 0};
    // A low bound keeps the test cheap: it needs descriptor 264 (256 + 8), which fits under the
    // usual limit of open files. One descriptor with a high number is enough, so 256 of them need
    // not be opened.
    self.maxCheckedDescriptors = 256;
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // This process is the client: it holds its end at a descriptor past the bound.
    const int far = ::dup3(fds[1], self.maxCheckedDescriptors + 8, O_CLOEXEC);
    ASSERT_GE(far, 0) << std::strerror(errno);
    ::close(fds[1]);
    EXPECT_EQ(checkIpcClient(fds[0], self).check.refusal, QStringLiteral("it holds too many descriptors"));
    ::close(far);
    ::close(fds[0]);
}

// The user check has two independent parts: a fixed uid, when one is required, and a login
// session, when a session source is set. Root passes the session part without having one.
TEST(RefusedUser, RootAndUsersWithALoginSession)
{
    auto sessions = std::make_shared<FakeLoginSessions>();
    sessions->begin(1000);
    const IpcPeerRequirement anyone {QStringLiteral("/usr/bin/agent")};
    IpcPeerRequirement withSession = anyone;
    // The requirement shares the session list with the test, so the logout at the end takes effect
    // without building a new requirement.
    withSession.loginSessions = sessions;
    IpcPeerRequirement onlyRoot = anyone;
    onlyRoot.uid = 0;
    struct Case
    {
        const char* name;
        // A reference, so the requirements above must outlive the table.
        const IpcPeerRequirement& requirement;
        uint uid;
        std::optional<QString> refusal;
    };
    const Case cases[] = {
        {"any user without a session check", anyone, 65534, std::nullopt},
        {"a user with a session", withSession, 1000, std::nullopt},
        {"root without a session", withSession, 0, std::nullopt},
        {"a system account", withSession, 65534, QStringLiteral("the user has no login session")},
        {"another user than the one required", onlyRoot, 1000, QStringLiteral("runs as user 1000")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(refusedUser(c.uid, c.requirement), c.refusal);
    }
    sessions->end(1000);
    EXPECT_EQ(refusedUser(1000, withSession), std::optional(QStringLiteral("the user has no login session")))
        << "a user who logged out";
}

} // namespace
} // namespace vantrel
