/*
 * Runs the real IpcClient, or a bare socket, against an echo server in its own process and checks
 * both ends by the replies received and by the lines the server prints. Each test gets a fresh
 * folder, socket path and server from the fixture's SetUp, and calls are coroutines that progress
 * while the test spins the event loop. The first group of tests goes through IpcClient and covers
 * matching, timeouts, cancelling, peer checks and reconnecting. The second group builds frames by
 * hand, because IpcClient would not send them. Both groups end many checks by counting handler
 * lines behind a final probe call.
 */
#include "platform/ipc/ipc_client.h"
#include "platform/ipc/ipc_frame.h"

#include "core/kit/clock.h"
#include "tests/support/run_task.h"
#include "tests/support/server_process.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

constexpr auto kTimeout = 10s;

// The answer sets both ends: without root the server is started with --any-owner, and the client's
// requirement carries false as its last field.
bool runsAsRoot()
{
    return ::geteuid() == 0;
}

QString textOf(const std::optional<IpcValue>& value)
{
    const QString* text = value ? std::get_if<QString>(&*value) : nullptr;
    return text ? *text : QStringLiteral("<none>");
}

// Callers drop the returned task. A QCoro task starts at once and carries on after its Task object
// is gone, so several calls can be outstanding together. `request` is taken by value so that the
// coroutine frame owns it; `client` and `finished` are bare pointers and have to stay valid until
// the reply is recorded.
QCoro::Task<> recordEcho(IpcClient* client, QString request, QStringList* finished)
{
    const auto reply = co_await client->call(QStringLiteral("echo"), request, kTimeout);
    finished->append(textOf(reply));
}

// The echo server in its own process, admitting this test program as its client.
class IpcTransport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_TRUE(startServer(QCoreApplication::applicationFilePath()));
    }

    bool startServer(const QString& clientProgram)
    {
        QStringList arguments {socketPath(), clientProgram};
        if (!runsAsRoot())
            arguments << QStringLiteral("--any-owner");
        m_server = std::make_unique<test::ServerProcess>(QStringLiteral(VANTREL_IPC_ECHO_SERVER), arguments);
        return m_server->start();
    }

    QString socketPath() const { return m_folder.filePath(QStringLiteral("service.sock")); }

    // The default names the program that really serves the socket; a test passes another path to
    // make the client's check of its peer fail.
    std::unique_ptr<IpcClient> makeClient(QString serverProgram = QStringLiteral(VANTREL_IPC_ECHO_SERVER))
    {
        return std::make_unique<IpcClient>(socketPath(), IpcPeerRequirement {serverProgram, ::geteuid(), runsAsRoot()});
    }

    // A request is a number and a word, as in "400 slow": the word comes back, and a larger number
    // makes it come back later. Tests use the number to keep a call outstanding.
    QString echo(IpcClient& client, const QString& request, std::chrono::milliseconds timeout = kTimeout)
    {
        return textOf(test::runTask(client.call(QStringLiteral("echo"), request, timeout)));
    }

    // Handler calls before a final probe call: the server prints in order, so once the probe's line is
    // read every earlier line is too.
    int handledBeforeProbe()
    {
        // A client of its own, so the probe still gets through when the connection under test was
        // closed or has no free place.
        const auto client = makeClient();
        // -1 keeps a failed probe apart from a true count of zero.
        if (echo(*client, QStringLiteral("0 probe")) != QStringLiteral("probe"))
            return -1;
        // The reply and the printed line travel separately, so the reply may be here before the
        // line has been read.
        test::spinUntil([&] { return m_server->readLines().endsWith(QStringLiteral("handled echo")); });
        // The probe's own line is taken off: three echo calls and the probe give 4 lines, and 4 -
        // 1 = 3.
        return m_server->count(QStringLiteral("handled")) - 1;
    }

    // Declared before the server so that it is destroyed after it: the folder holding the socket
    // outlives the process using it.
    QTemporaryDir m_folder;
    std::unique_ptr<test::ServerProcess> m_server;
};

TEST_F(IpcTransport, RepliesAreMatchedByIdWhenAnsweredOutOfOrder)
{
    const auto client = makeClient();
    QStringList finished;
    recordEcho(client.get(), QStringLiteral("400 slow"), &finished);
    recordEcho(client.get(), QStringLiteral("0 fast"), &finished);
    recordEcho(client.get(), QStringLiteral("200 middle"), &finished);

    // `finished` fills in order of completion, so delays of 0, 200 and 400 give fast, middle, slow
    // although slow was sent first.
    ASSERT_TRUE(test::spinUntil([&] { return finished.size() == 3; }));
    EXPECT_EQ(finished, (QStringList {"fast", "middle", "slow"}));
    EXPECT_EQ(handledBeforeProbe(), 3);
}

TEST_F(IpcTransport, ACallThatTimesOutGetsNoAnswerAndTheNextCallsGetTheirOwn)
{
    const auto client = makeClient();
    // The client gives up after 50 ms while the answer is due after 300, so that answer belongs to
    // no call any more and must not be handed to a later one.
    EXPECT_EQ(echo(*client, QStringLiteral("300 late"), 50ms), QStringLiteral("<none>"));
    EXPECT_EQ(echo(*client, QStringLiteral("0 next")), QStringLiteral("next"));
    EXPECT_EQ(echo(*client, QStringLiteral("0 after")), QStringLiteral("after"));
}

// Counts the end of a call whatever ended it, and ignores the reply, because "hold" is never
// answered.
QCoro::Task<> recordHold(IpcClient* client, std::chrono::milliseconds timeout, CancelToken cancel, int* ended)
{
    co_await client->call(QStringLiteral("hold"), std::monostate {}, timeout, std::move(cancel));
    ++*ended;
}

// Half the calls end by cancelling and half by timeout, in two separate steps, so each way is seen
// to work by itself. The final echo needs a free place, which shows that the client gave places
// back too.
TEST_F(IpcTransport, CallsGivenUpByTheirTimeOutOrTheirCallerFreeTheirPlacesOnBothEnds)
{
    // Declared before the client, which holds a pointer to it. Timeouts pass only when the test
    // advances this clock, so no call can expire while the places are being filled.
    VirtualClock clock;
    IpcClient client(
        socketPath(), IpcPeerRequirement {QStringLiteral(VANTREL_IPC_ECHO_SERVER), ::geteuid(), runsAsRoot()}, &clock);
    // Every place taken by calls the server never answers, half of them given up by their callers.
    int ended = 0;
    std::vector<CancelToken> callers;
    for (int i = 0; i < kMaxOutstandingIpcRequests; ++i) {
        // Odd indexes get a token that can be cancelled, even ones a default token. That is N / 2
        // cancellable calls, rounded down, the same figure the wait below expects.
        callers.push_back(i % 2 ? CancelToken::create() : CancelToken());
        recordHold(&client, 1s, callers.back(), &ended);
    }
    // All calls must have reached a handler first; one cancelled earlier might never print the
    // "given up" line counted below.
    ASSERT_TRUE(
        test::spinUntil([&] { return m_server->count(QStringLiteral("handled hold")) == kMaxOutstandingIpcRequests; }));
    for (const CancelToken& caller : callers)
        caller.cancel();
    // Time has not moved yet, so exactly the cancelled half may have ended; cancelling a default
    // token must end nothing.
    ASSERT_TRUE(test::spinUntil([&] { return ended == kMaxOutstandingIpcRequests / 2; }));
    clock.advance(1s);
    ASSERT_TRUE(test::spinUntil([&] { return ended == kMaxOutstandingIpcRequests; }));

    EXPECT_TRUE(test::spinUntil(
        [&] { return m_server->count(QStringLiteral("given up hold")) == kMaxOutstandingIpcRequests; }));
    // The client frees a place once the server's answer to its cancel arrives, which may come after the lines.
    EXPECT_TRUE(test::spinUntil([&] { return echo(client, QStringLiteral("0 again")) == QStringLiteral("again"); }));
}

// Copies the flag at the moment the caller resumes. The optional stays empty until then, which
// tells "not resumed yet" from "resumed, flag was false".
QCoro::Task<> noteResumption(IpcClient* client, const bool* destroying, std::optional<bool>* resumedWhileDestroying)
{
    co_await client->call(QStringLiteral("hold"), std::monostate {}, kTimeout);
    *resumedWhileDestroying = *destroying;
}

TEST_F(IpcTransport, AClientThatGoesEndsItsCallsAfterwardsAndTheServerGivesThemUp)
{
    auto client = makeClient();
    bool destroying = false;
    std::optional<bool> resumedWhileDestroying;
    noteResumption(client.get(), &destroying, &resumedWhileDestroying);
    // The call has to be held by the server before the client goes, or there would be nothing for
    // the server to give up.
    ASSERT_TRUE(m_server->waitForLine(QStringLiteral("handled hold")));

    // The flag is true only while the destructor runs. A caller resumed in there would record true
    // and could touch a client that is half gone; resuming later from the event loop records
    // false.
    destroying = true;
    client.reset();
    destroying = false;
    ASSERT_TRUE(test::spinUntil([&] { return resumedWhileDestroying.has_value(); }));
    EXPECT_FALSE(*resumedWhileDestroying) << "the caller ran inside the client's destructor";
    EXPECT_TRUE(m_server->waitForLine(QStringLiteral("given up hold")));
}

TEST_F(IpcTransport, AReplyTheHandlerDropsIsTheMethodsDefault)
{
    const auto client = makeClient();
    // The caller gets a real value, not an empty reply, even though the handler never answered.
    const auto reply = test::runTask(client->call(QStringLiteral("drop"), std::monostate {}, kTimeout));
    EXPECT_EQ(textOf(reply), QStringLiteral("default"));
}

TEST_F(IpcTransport, AClientRunningAnotherProgramIsClosedBeforeAnyHandlerRuns)
{
    // Restart the server for a client program that this test is not.
    m_server.reset();
    // The path is only compared with the program of the connecting process; it is never run here.
    ASSERT_TRUE(startServer(QStringLiteral("/usr/bin/true")));
    const auto client = makeClient();

    EXPECT_EQ(echo(*client, QStringLiteral("0 hello")), QStringLiteral("<none>"));
    // The refused peer is this very process, so its pid is what the server prints.
    EXPECT_TRUE(m_server->waitForLine(QStringLiteral("refused %1").arg(::getpid())));
    EXPECT_EQ(m_server->count(QStringLiteral("handled")), 0);
}

TEST_F(IpcTransport, AServerRunningAnotherProgramOrAsAnotherUserIsNotSpokenTo)
{
    const auto otherProgram = makeClient(QStringLiteral("/usr/bin/true"));
    EXPECT_EQ(echo(*otherProgram, QStringLiteral("0 hello")), QStringLiteral("<none>"));

    // Built directly because makeClient asks for the current user. The server runs as that user,
    // so uid + 1 cannot match although the program does.
    IpcClient otherUser(
        socketPath(), IpcPeerRequirement {QStringLiteral(VANTREL_IPC_ECHO_SERVER), ::geteuid() + 1, false});
    EXPECT_EQ(echo(otherUser, QStringLiteral("0 hello")), QStringLiteral("<none>"));

    // Zero shows that neither request reached a handler: the client checks its peer before a
    // request counts.
    EXPECT_EQ(handledBeforeProbe(), 0);
}

TEST_F(IpcTransport, TheNextCallAfterTheServerRestartsConnectsAgain)
{
    const auto client = makeClient();
    EXPECT_EQ(echo(*client, QStringLiteral("0 first")), QStringLiteral("first"));

    m_server->stop();
    // A call without a server must end empty and leave the client usable for the call after the
    // restart.
    EXPECT_EQ(echo(*client, QStringLiteral("0 gone")), QStringLiteral("<none>"));
    ASSERT_TRUE(startServer(QCoreApplication::applicationFilePath()));
    EXPECT_EQ(echo(*client, QStringLiteral("0 again")), QStringLiteral("again"));
}

TEST_F(IpcTransport, CallsAboveTheOutstandingBoundGetNoAnswerAtOnce)
{
    const auto client = makeClient();
    QStringList finished;
    for (int i = 0; i < kMaxOutstandingIpcRequests; ++i)
        recordEcho(client.get(), QStringLiteral("300 slow"), &finished);
    // All places are held by calls that take 300 ms, so this one is turned away by the client
    // instead of waiting for a place.
    EXPECT_EQ(echo(*client, QStringLiteral("0 extra")), QStringLiteral("<none>"));
    ASSERT_TRUE(test::spinUntil([&] { return finished.size() == kMaxOutstandingIpcRequests; }));
    // Turning the extra call away must not disturb the earlier ones, which still get their own
    // answers.
    EXPECT_EQ(finished.count(QStringLiteral("slow")), kMaxOutstandingIpcRequests);
}

// Kept apart from frame() so that a test can announce a length that no body matches. The buffer
// may start uninitialized only because the quint32 fills it, so kIpcFrameHeaderBytes has to stay
// four.
QByteArray header(quint32 length)
{
    QByteArray bytes(kIpcFrameHeaderBytes, Qt::Uninitialized);
    qToBigEndian(length, bytes.data());
    return bytes;
}

// Puts the true length before any body, well formed or not: the 9 bytes of "echo 0 hi" get 00 00
// 00 09 in front.
QByteArray frame(const QByteArray& body)
{
    return header(quint32(body.size())) + body;
}

// Raw bytes from a client the server admits.
class HostileFrames : public IpcTransport
{
protected:
    // Whether the server closed the connection after `bytes`, within a generous guard.
    bool serverCloses(const QByteArray& bytes)
    {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        // A failed connection must not pass for one that the server closed.
        if (!socket.waitForConnected(5000))
            return false;
        socket.write(bytes);
        socket.flush();
        // The socket learns of the close through the event loop, so the wait has to spin it.
        return test::spinUntil([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 5s);
    }
};

TEST_F(HostileFrames, BreakingTheFormatClosesTheConnectionAndRunsNoHandler)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    // The two length cases send no body or just 64 bytes, so the server has to decide from the
    // header alone. The binary body is given its size because it begins with a zero byte, where a
    // C string would end. In the last case the 2000 delay keeps id 5 outstanding when it arrives
    // again.
    const Case cases[] = {
        {"largest length", header(0xffffffff)},
        {"one byte above the cap", header(quint32(kMaxIpcFrameBytes + 1)) + QByteArray(64, 'x')},
        {"not JSON", frame("echo 0 hi")},
        {"JSON array", frame(R"([1,"echo"])")},
        {"no id", frame(R"({"method":"echo","text":"0 x"})")},
        {"bad base64", frame(R"({"id":1,"method":"echo","data":"@@"})")},
        {"two values", frame(R"({"id":1,"method":"echo","text":"0 x","bool":true})")},
        {"empty body", frame("")},
        {"binary body", frame(QByteArray("\x00\xff\xfe{", 4))},
        {"id reused while outstanding",
            frame(R"({"id":5,"method":"echo","text":"2000 x"})") + frame(R"({"id":5,"method":"echo","text":"0 y"})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(serverCloses(c.bytes));
    }
    // Only the first request of the reused id reached a handler.
    EXPECT_EQ(handledBeforeProbe(), 1);
}

TEST_F(HostileFrames, ATruncatedFrameIsNeverHandled)
{
    const QByteArray whole = frame(R"({"id":1,"method":"echo","text":"0 x"})");
    {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        ASSERT_TRUE(socket.waitForConnected(5000));
        // The header still announces the whole body, so the server is left waiting for one last
        // byte when the connection ends.
        socket.write(whole.left(whole.size() - 1));
        socket.flush();
        socket.disconnectFromServer();
    }
    EXPECT_EQ(handledBeforeProbe(), 0);
}

TEST_F(HostileFrames, AnUnknownMethodGetsAReplyWithoutValueAndNoHandler)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    ASSERT_TRUE(socket.waitForConnected(5000));
    socket.write(frame(R"({"id":9,"method":"shutdown","text":"now"})"));
    // Reply bytes may arrive in pieces; the reader keeps them until next() can give a whole body.
    IpcFrameReader reader;
    std::optional<QByteArray> body;
    ASSERT_TRUE(test::spinUntil([&] {
        reader.append(socket.readAll());
        body = reader.next();
        return body.has_value();
    }));
    const auto reply = decodeReplyFrame(*body);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->id, 9u);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(reply->value));
    // Unlike a break of the format, an unknown method leaves the connection open.
    EXPECT_EQ(socket.state(), QLocalSocket::ConnectedState);
    EXPECT_EQ(handledBeforeProbe(), 0);
}

TEST_F(HostileFrames, ACancelOfAnIdNotOutstandingIsIgnored)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    ASSERT_TRUE(socket.waitForConnected(5000));
    IpcFrameReader reader;
    // Shares one reader between calls, so bytes read beyond one reply are kept for the next. Gives
    // nullopt when no reply comes before the wait ends.
    const auto nextReply = [&] {
        std::optional<QByteArray> body;
        test::spinUntil([&] {
            reader.append(socket.readAll());
            body = reader.next();
            return body.has_value();
        });
        return body ? decodeReplyFrame(*body) : std::nullopt;
    };
    // Never sent, then already answered.
    socket.write(encodeFrame(IpcCancelFrame {77}) + frame(R"({"id":1,"method":"echo","text":"0 one"})"));
    // The cancel went out ahead of the request. An answer to it would be read here first and fail
    // the check of the value.
    auto reply = nextReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value, IpcValue(QStringLiteral("one")));
    socket.write(encodeFrame(IpcCancelFrame {1}) + frame(R"({"id":2,"method":"echo","text":"0 two"})"));
    reply = nextReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->id, 2u);
    EXPECT_EQ(reply->value, IpcValue(QStringLiteral("two")));
    EXPECT_EQ(socket.state(), QLocalSocket::ConnectedState);
}

// The bare socket gets past the client's own bound and meets the server's. The long delay keeps
// each request outstanding, so the last of the N + 1 finds no place: N handlers run, then the
// connection closes.
TEST_F(HostileFrames, TooManyOutstandingRequestsCloseTheConnection)
{
    QByteArray burst;
    for (int id = 1; id <= kMaxOutstandingIpcRequests + 1; ++id)
        burst += frame(QStringLiteral(R"({"id":%1,"method":"echo","text":"2000 x"})").arg(id).toUtf8());
    EXPECT_TRUE(serverCloses(burst));
    EXPECT_EQ(handledBeforeProbe(), kMaxOutstandingIpcRequests);
}

} // namespace
} // namespace vantrel
