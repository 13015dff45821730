/*
 * Runs a listener on a Unix socket in a temporary folder and sends it a word from plain sockets,
 * from sendReopen() and from a second thread. The listener calls back when a connection delivers
 * the right word, and the tests count these callbacks in m_reopens. Because the word arrives
 * asynchronously, they wait with spinUntil() before they judge the count.
 */
#include "agent/shell/reopen_channel.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace vantrel;
using namespace std::chrono_literals;
using test::spinUntil;

namespace {

// Uses lstat, so a symlink is reported as itself and not as its target. The result is 0 when the
// path cannot be examined.
mode_t modeOf(const QString& path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

// What a crashed agent leaves behind: a socket file that nothing listens on.
void leaveStaleSocket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // Strictly less, so that at least one zero byte of the cleared address remains behind the name
    // as its end.
    ASSERT_LT(size_t(name.size()), sizeof(address.sun_path));
    std::copy(name.begin(), name.end(), address.sun_path);
    // bind() creates the socket file, and closing the descriptor does not delete it, so the path
    // stays behind with no one listening.
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
}

class ReopenChannelTest : public ::testing::Test
{
protected:
    QString folder() const { return m_root.path() + QStringLiteral("/runtime/vantrel"); }
    QString socketPath() const { return folder() + QStringLiteral("/reopen.sock"); }

    QTemporaryDir m_root;
    int m_reopens = 0;
    // Declared last and so destroyed first, before the counter that its callback writes to and the
    // folder that holds its socket.
    ReopenListener m_listener {[this] { ++m_reopens; }};
};

TEST_F(ReopenChannelTest, EachConnectionSayingTheWordCountsOnce)
{
    // Only the parent is made here; listen() has to create the inner folder itself, closed to
    // everyone but the owner.
    ASSERT_TRUE(QDir().mkpath(m_root.path() + QStringLiteral("/runtime")));
    ASSERT_TRUE(m_listener.listen(socketPath()));
    EXPECT_EQ(modeOf(folder()) & 07777, 0700u);
    EXPECT_EQ(modeOf(socketPath()) & 077, 0u) << "the socket is open to other users";

    struct Case
    {
        const char* name;
        QByteArray bytes;
        int reopens;
    };
    // "launch" has as many letters as "reopen", so the listener gets a full word and has to reject
    // it by content. The second "reopen" in the doubled word lies beyond the length it reads.
    const Case cases[] = {
        {"the word", "reopen", 1},
        {"the word twice on one connection", "reopenreopen", 1},
        {"another word", "launch", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_reopens = 0;
        QLocalSocket peer;
        peer.connectToServer(socketPath());
        ASSERT_TRUE(peer.waitForConnected(1000));
        peer.write(c.bytes);
        // The listener hangs up once it has read the word's length.
        ASSERT_TRUE(spinUntil([&] { return peer.state() == QLocalSocket::UnconnectedState; }));
        EXPECT_EQ(m_reopens, c.reopens);
    }

    m_reopens = 0;
    EXPECT_TRUE(sendReopen(socketPath(), 1s));
    EXPECT_TRUE(spinUntil([&] { return m_reopens == 1; }));
}

TEST_F(ReopenChannelTest, ReplacesTheSocketOfACrashedAgent)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    // mkpath() leaves the mode to the umask, and listen() refuses a folder that others can enter,
    // so the mode is narrowed first.
    QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    leaveStaleSocket(socketPath());
    EXPECT_FALSE(sendReopen(socketPath(), 1s)) << "nothing listens on a stale socket";

    ASSERT_TRUE(m_listener.listen(socketPath()));
    EXPECT_TRUE(sendReopen(socketPath(), 1s));
    EXPECT_TRUE(spinUntil([&] { return m_reopens == 1; }));
}

// A user launch while the agent that holds the lock is still starting: the word waits for its listener.
TEST_F(ReopenChannelTest, TheWordReachesAnAgentThatListensOnlyLater)
{
    ASSERT_TRUE(QDir().mkpath(m_root.path() + QStringLiteral("/runtime")));
    std::atomic<bool> sending = false;
    std::atomic<bool> delivered = false;
    std::thread sender([&] {
        sending = true;
        delivered = sendReopen(socketPath(), 60s);
    });
    // This shows that the thread has come as far as the send, not that a first attempt has failed;
    // the word must arrive in either order.
    ASSERT_TRUE(spinUntil([&] { return sending.load(); }));
    ASSERT_TRUE(m_listener.listen(socketPath()));
    EXPECT_TRUE(spinUntil([&] { return m_reopens == 1; }, 60s));
    // The listener may count the word before sendReopen() has returned in the other thread, so the
    // result is read only after the join.
    sender.join();
    EXPECT_TRUE(delivered);
}

TEST_F(ReopenChannelTest, RefusesAFolderOthersCanEnter)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    // This is mode 0705: the owner has full access, and others may list and enter the folder.
    QFile::setPermissions(
        folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    EXPECT_FALSE(m_listener.listen(socketPath()));
    EXPECT_FALSE(QFile::exists(socketPath()));
}

} // namespace
