// What one peer can make the server hold: connections, partial frames and time.
#include "platform/ipc/ipc_connection_budget.h"
#include "platform/ipc/ipc_frame.h"
#include "platform/ipc/ipc_server.h"

#include "tests/support/run_task.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// Connections and buffered bytes each have a cap per user and one for the whole server. rebuffer()
// takes what one connection held before and what it holds now, and a refused call must leave the
// books unchanged.
TEST(IpcConnectionBudget, EachUserSpendsItsOwnShare)
{
    IpcConnectionBudget budget(IpcServerLimits {
        .connectionsPerUser = 2, .connections = 3, .partialFrameBytesPerUser = 100, .partialFrameBytes = 150});
    EXPECT_TRUE(budget.admit(1000, 0ms));
    EXPECT_TRUE(budget.admit(1000, 0ms));
    EXPECT_FALSE(budget.admit(1000, 0ms)) << "the user's share is spent";
    EXPECT_TRUE(budget.admit(1001, 0ms));
    // User 1002 has no connection yet, but 2 + 1 already make up the total of 3.
    EXPECT_FALSE(budget.admit(1002, 0ms)) << "the server's total is spent";

    EXPECT_TRUE(budget.rebuffer(1000, 0, 60));
    // A second connection of the same user: 60 + 50 = 110, above 100.
    EXPECT_FALSE(budget.rebuffer(1000, 0, 50)) << "above the user's share";
    // 60 + 90 = 150 meets the server's total exactly, which is still allowed; the next line's 91
    // would make 151.
    EXPECT_TRUE(budget.rebuffer(1001, 0, 90));
    EXPECT_FALSE(budget.rebuffer(1001, 90, 91)) << "above the server's total";
    EXPECT_TRUE(budget.rebuffer(1001, 90, 10)) << "giving back always works";
    // User 1000 now holds 60 + 40 = 100, its full share, and the server holds 110 with the 10 left
    // to user 1001.
    EXPECT_TRUE(budget.rebuffer(1000, 0, 40));

    // Takes back one connection and its 60 bytes, leaving 50 in total. The 90 asked for below then
    // make 140; without the release they would make 200.
    budget.release(1000, 60);
    EXPECT_TRUE(budget.admit(1002, 0ms)) << "a released connection frees a place";
    EXPECT_TRUE(budget.rebuffer(1002, 0, 90)) << "and its bytes";
    EXPECT_FALSE(budget.rebuffer(4242, 0, 1)) << "a user without connections holds nothing";
}

// Each user has an allowance of at most 3 calls that refills at 2 a second. Admitting a connection
// spends one call, so two more use it up.
TEST(IpcConnectionBudget, EachUserCallsAtItsOwnRate)
{
    IpcConnectionBudget budget(IpcServerLimits {.callsPerSecondPerUser = 2, .callBurstPerUser = 3});
    EXPECT_TRUE(budget.admit(1000, 0ms));
    EXPECT_TRUE(budget.spendCall(1000, 0ms));
    EXPECT_TRUE(budget.spendCall(1000, 0ms));
    EXPECT_FALSE(budget.spendCall(1000, 0ms)) << "past the burst";
    EXPECT_FALSE(budget.admit(1000, 0ms)) << "a connection is a call too";
    EXPECT_TRUE(budget.spendCall(1001, 0ms)) << "another user's calls are its own";

    // 499 ms at 2 calls a second bring back 0.998 of a call, which does not count as one.
    EXPECT_FALSE(budget.spendCall(1000, 499ms));
    EXPECT_TRUE(budget.spendCall(1000, 500ms)) << "one call back every half second";
    EXPECT_FALSE(budget.spendCall(1000, 500ms));
    budget.release(1000, 0);
    // The last call was spent at 500 ms, so at 999 ms again only 0.998 has come back. If release()
    // forgot the user's spending, reconnecting would get round the rate.
    EXPECT_FALSE(budget.spendCall(1000, 999ms)) << "leaving gives no calls back";

    // A minute would refill 120 calls, but the burst caps it at 3: this connection and the two
    // calls after it.
    EXPECT_TRUE(budget.admit(1000, 60s));
    EXPECT_TRUE(budget.spendCall(1000, 60s));
    EXPECT_TRUE(budget.spendCall(1000, 60s));
    EXPECT_FALSE(budget.spendCall(1000, 60s)) << "a quiet user gets its burst back, no more";
}

// A length header with no body, which lets a test announce a frame and then send only part of it.
QByteArray header(quint32 length)
{
    QByteArray bytes(kIpcFrameHeaderBytes, Qt::Uninitialized);
    qToBigEndian(length, bytes.data());
    return bytes;
}

QByteArray echoRequest(quint64 id)
{
    return encodeFrame(IpcRequestFrame {id, QStringLiteral("echo"), QStringLiteral("hi")});
}

// The server in this process on a virtual clock, admitting this program.
class IpcServerBounds : public ::testing::Test
{
protected:
    // The server's totals lie well above one user's share, so in these tests it is the user's
    // share that runs out. The times are measured on the virtual clock and cost no real waiting.
    static constexpr IpcServerLimits kLimits {.connectionsPerUser = 4,
        .connections = 8,
        .partialFrameBytesPerUser = 512 * 1024,
        .partialFrameBytes = 4 * 1024 * 1024,
        .idle = 300s,
        .midFrame = 10s};

    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // Another user's process must reach the socket.
        ::chmod(QFile::encodeName(m_folder.path()).constData(), 0755);
        // No user is named, so a client running as another user is admitted too. The ownership
        // rule is off because the test binary need not belong to root.
        m_server = std::make_unique<IpcServer>(
            IpcPeerRequirement {QCoreApplication::applicationFilePath(), std::nullopt, false}, kLimits, &m_clock);
        m_server->registerMethod(QStringLiteral("echo"), std::monostate {},
            [](IpcRequest request, IpcReply reply) { reply.send(request.argument); });
        // Keeping the reply leaves the request unanswered for as long as the test wants.
        m_server->registerMethod(QStringLiteral("hold"), std::monostate {},
            [this](IpcRequest, IpcReply reply) { m_held.push_back(std::make_unique<IpcReply>(std::move(reply))); });
        QObject::connect(m_server.get(), &IpcServer::clientConnected, [this] { ++m_connected; });
        QObject::connect(m_server.get(), &IpcServer::clientLeft, [this] { ++m_left; });
        QObject::connect(m_server.get(), &IpcServer::clientRefused,
            [this](qint64, const QString& reason) { m_refusals.append(reason); });
        ASSERT_TRUE(m_server->listen(socketPath()));
    }

    // The connections' cancelled deadlines resume on the virtual clock, which must still be there.
    void TearDown() override
    {
        m_held.clear();
        m_server.reset();
        test::drainEvents();
    }

    QString socketPath() const { return m_folder.filePath(QStringLiteral("service.sock")); }

    // A connection the server has accepted or refused by the time this returns.
    std::unique_ptr<QLocalSocket> connectOne()
    {
        // The socket counts as connected once the kernel has queued it, before the server has
        // looked at it. Waiting for the sum of accepted and refused clients to grow covers both
        // outcomes.
        const int before = m_connected + int(m_refusals.size());
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(socketPath());
        EXPECT_TRUE(socket->waitForConnected(5000));
        EXPECT_TRUE(test::spinUntil([&] { return m_connected + int(m_refusals.size()) > before; }));
        return socket;
    }

    static bool closedByServer(QLocalSocket& socket)
    {
        return test::spinUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 5s);
    }

    static bool stillOpen(QLocalSocket& socket)
    {
        // Pending events run first; otherwise a close that is already on its way would be missed
        // and the socket would still look open.
        test::drainEvents();
        return socket.state() == QLocalSocket::ConnectedState;
    }

    // One echo call on `socket`; whether its reply came.
    static bool echoes(QLocalSocket& socket, quint64 id)
    {
        socket.write(echoRequest(id));
        IpcFrameReader reader;
        std::optional<QByteArray> body;
        // The server lives in this thread, so the loop has to keep events running for it to
        // answer. A closed connection ends the wait early instead of using up the five seconds.
        test::spinUntil(
            [&] {
                reader.append(socket.readAll());
                body = reader.next();
                return body.has_value() || socket.state() != QLocalSocket::ConnectedState;
            },
            5s);
        const auto reply = body ? decodeReplyFrame(*body) : std::nullopt;
        return reply && reply->id == id;
    }

    // Moves virtual time on and lets the server act on it.
    void advance(std::chrono::milliseconds step)
    {
        m_clock.advance(step);
        test::drainEvents();
    }

    QTemporaryDir m_folder;
    // Declared before m_server, which is given its address, so members are destroyed with the
    // server first and the clock after it.
    VirtualClock m_clock;
    std::unique_ptr<IpcServer> m_server;
    std::vector<std::unique_ptr<IpcReply>> m_held;
    int m_connected = 0;
    int m_left = 0;
    QStringList m_refusals;
};

// Connects as `uid` from a child of this process (still this program), makes one echo call and answers
// whether it was served. Root only.
bool servedAsUser(const QString& socketPath, uid_t uid)
{
    // Path and request are built before the fork, because the child must not allocate memory
    // afterwards.
    const QByteArray path = QFile::encodeName(socketPath);
    const QByteArray request = echoRequest(77);
    const pid_t child = ::fork();
    // The group is changed before the user, since giving up root also gives up the right to change
    // groups. The exit codes 3 to 6 tell which step failed.
    if (child == 0) {
        // Only system calls from here on.
        if (::setgid(uid) != 0 || ::setuid(uid) != 0)
            ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            ::_exit(4);
        if (::write(fd, request.constData(), size_t(request.size())) != request.size())
            ::_exit(5);
        char reply[256];
        // A connection the server closes gives no bytes here, so a longer answer shows that the
        // call was served.
        const ssize_t length = ::read(fd, reply, sizeof reply);
        ::_exit(length > 4 ? 0 : 6);
    }
    // Stays -1 when the wait times out, and WIFEXITED() reads that as not exited, so a hanging
    // child counts as not served.
    int status = -1;
    // Polls instead of blocking: the child waits for a reply from the server in this very process,
    // so a blocking waitpid() would leave both stuck.
    test::spinUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 20s);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(IpcServerBounds, AFloodOfConnectionsTakesOnlyItsUsersShare)
{
    std::vector<std::unique_ptr<QLocalSocket>> flood;
    for (int i = 0; i < 20; ++i)
        flood.push_back(connectOne());
    // Of 20 attempts 4 are admitted and 16 refused, although the server as a whole has room for 8.
    EXPECT_EQ(m_connected, kLimits.connectionsPerUser);
    EXPECT_EQ(m_refusals.size(), 20 - kLimits.connectionsPerUser);
    EXPECT_TRUE(m_refusals.contains(QStringLiteral("too many connections")));
    EXPECT_TRUE(echoes(*flood.front(), 1)) << "the admitted ones are served";
    EXPECT_TRUE(closedByServer(*flood.back()));

    // Only root can switch the child to another user.
    if (::geteuid() == 0) {
        EXPECT_TRUE(servedAsUser(socketPath(), 65534)) << "another user is still served";
    }

    // A connection that goes frees its place.
    const int left = m_left;
    flood.front()->abort();
    // The place is free only after the server has noticed the disconnect; connecting sooner could
    // still be refused.
    ASSERT_TRUE(test::spinUntil([&] { return m_left > left; }));
    auto next = connectOne();
    EXPECT_TRUE(echoes(*next, 2));
}

TEST_F(IpcServerBounds, PartialFramesBeyondTheUsersShareAreCut)
{
    // 200 KiB of a 256 KiB frame each: two fit the user's 512 KiB, a third does not.
    const QByteArray partial = header(256 * 1024) + QByteArray(200 * 1024, 'x');
    auto first = connectOne();
    auto second = connectOne();
    auto third = connectOne();
    for (QLocalSocket* socket : {first.get(), second.get()}) {
        socket->write(partial);
        ASSERT_TRUE(socket->waitForBytesWritten(5000));
    }
    EXPECT_TRUE(stillOpen(*first));
    EXPECT_TRUE(stillOpen(*second));
    // The third would bring the user to 600 KiB. The server may close before everything is
    // written, so only the close is awaited.
    third->write(partial);
    EXPECT_TRUE(closedByServer(*third));

    // A connection that goes gives its bytes back.
    const int left = m_left;
    first->abort();
    ASSERT_TRUE(test::spinUntil([&] { return m_left > left; }));
    // The second connection still holds 200 KiB, so this one brings the user to 400 KiB, within
    // the share again.
    auto fourth = connectOne();
    fourth->write(partial);
    ASSERT_TRUE(fourth->waitForBytesWritten(5000));
    EXPECT_TRUE(stillOpen(*fourth));
    EXPECT_TRUE(stillOpen(*second));
}

TEST_F(IpcServerBounds, IdleConnectionsAndUnfinishedFramesAreClosedInTime)
{
    // The four connections below use up the user's share of four, so another one would be refused.
    auto idle = connectOne();
    auto unfinished = connectOne();
    unfinished->write(header(64) + QByteArray(8, 'x'));
    auto trickling = connectOne();
    trickling->write(header(64));
    auto waiting = connectOne();
    waiting->write(encodeFrame(IpcRequestFrame {1, QStringLiteral("hold"), std::monostate {}}));
    ASSERT_TRUE(test::spinUntil([&] { return m_held.size() == 1; }));

    // One byte a second does not keep a frame alive.
    for (int second = 0; second < 9; ++second) {
        trickling->write("x");
        trickling->flush();
        // After nine steps the trickling frame has 9 of its 64 body bytes and is 9 s old.
        advance(1s);
    }
    EXPECT_TRUE(stillOpen(*trickling));
    EXPECT_TRUE(stillOpen(*unfinished));
    // The tenth second reaches the mid-frame limit, which counts from the start of the frame and
    // not from its latest byte.
    advance(1s);
    EXPECT_TRUE(closedByServer(*trickling));
    EXPECT_TRUE(closedByServer(*unfinished));

    // Requests restart the idle time; a connection awaiting its reply is never idle.
    advance(200s);
    // This is 210 s after connecting. Without the restart the connection would be closed at 300 s;
    // with it, it lasts until 510 s.
    EXPECT_TRUE(echoes(*idle, 1));
    advance(299s);
    EXPECT_TRUE(stillOpen(*idle));
    advance(1s);
    EXPECT_TRUE(closedByServer(*idle));
    EXPECT_TRUE(stillOpen(*waiting));
    advance(1h);
    EXPECT_TRUE(stillOpen(*waiting));

    // Once answered, it is idle like any other.
    m_held.clear();
    // Dropping the held reply ended the wait, and 300 s with nothing outstanding reach the idle
    // limit.
    advance(300s);
    EXPECT_TRUE(closedByServer(*waiting));
}

} // namespace
} // namespace vantrel
