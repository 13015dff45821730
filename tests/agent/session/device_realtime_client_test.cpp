/*
 * Checks which realtime frames ask for a refresh, how the socket URL is built, and how a client
 * connection opens, is replaced and ends against an in-process gateway. The fixture starts the
 * gateway on loopback, publishes its address in an environment variable and counts refresh
 * callbacks in one counter. Socket tests connect, push frames or close sockets, then spin the
 * event loop until the gateway or the client shows the effect, because nothing crosses the socket
 * within a single call.
 */
#include "agent/session/device_realtime_client.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"
#include "tools/device_service_emulator/realtime_gateway.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// The match is on the exact text of a string "type", except for the prefix "access_request.",
// which needs its dot but nothing after it. So a changed case, a trailing space or an underscore
// in place of the dot is enough to fail.
TEST(IsRefreshEvent, Table)
{
    const std::pair<const char*, bool> cases[] = {
        {R"({"type":"access_request.approved"})", true},
        {R"({"type":"access_request."})", true},
        {R"({"type":"access_request_approved"})", false},
        {R"({"type":"policy.updated","id":3})", true},
        {R"({"type":"Policy.Updated"})", false},
        {R"({"type":"organization_settings.updated"})", true},
        {R"({"type":"organization_settings.updated "})", false},
        {R"({"type":"device.updated"})", false},
        {R"({"type":7})", false},
        {R"(["policy.updated"])", false},
        {R"({"kind":"policy.updated"})", false},
        {"policy.updated", false},
        {"", false},
    };
    for (const auto& [frame, refreshes] : cases)
        EXPECT_EQ(isRefreshEvent(QByteArray(frame)), refreshes) << frame;
}

TEST(RealtimeSocketUrl, EncodesAllButUnreservedCharactersAndUsesPlainSocketsOnLoopbackOnly)
{
    const auto url = realtimeSocketUrl(QStringLiteral("realtime.vantrel.ai"), QStringLiteral("a b+c/=&?%~é#"));
    ASSERT_TRUE(url);
    // The é becomes its two UTF-8 bytes, %C3%A9, while ~ is unreserved and stays. A raw & or #
    // would end the token early, and a raw + may be read as a space.
    EXPECT_EQ(url->toString(QUrl::FullyEncoded),
        QStringLiteral("wss://realtime.vantrel.ai/$default?token=a%20b%2Bc%2F%3D%26%3F%25~%C3%A9%23"));
    EXPECT_EQ(
        QUrlQuery(*url).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), QStringLiteral("a b+c/=&?%~é#"));

    EXPECT_EQ(realtimeSocketUrl(QStringLiteral("127.0.0.1:4000"), QStringLiteral("t"))->scheme(), QStringLiteral("ws"));
    EXPECT_EQ(
        realtimeSocketUrl(QStringLiteral("localhost:4000"), QStringLiteral("t"))->scheme(), QStringLiteral("wss"));
    EXPECT_FALSE(realtimeSocketUrl(QStringLiteral("bad host:x"), QStringLiteral("t")));
}

class DeviceRealtimeClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Tokens exist before any test asks for the current ones, and the gateway listens before
        // its host is published. A fatal failure here keeps the test body from running.
        m_state.issueTokens();
        ASSERT_NE(m_gateway.listenOnLoopback(), 0);
        qputenv("VANTREL_REALTIME_GATEWAY", m_gateway.host().toUtf8());
        m_client.setOnRefresh([this] { ++m_refreshes; });
    }

    void connectClient()
    {
        m_client.connect(m_state.currentTokens().accessToken);
        // Connecting returns before the socket is open, so the gateway's count is the signal to go
        // on. It has to be exactly 1, so call this with no other connection open.
        ASSERT_TRUE(test::spinUntil([&] { return m_gateway.openConnections() == 1; }));
    }

    // Waits until a final refresh event has come through, so every frame before it has been read.
    void expectRefreshesAfterMarker(int expected)
    {
        // The marker is a refresh event itself, so the counter ends one above the expected number:
        // two refreshing frames before it make 3. The drain gives a surplus callback time to show
        // before the exact comparison, and the reset lets a test call this again.
        m_gateway.pushEvent(QStringLiteral("policy.updated"));
        EXPECT_TRUE(test::spinUntil([&] { return m_refreshes >= expected + 1; }));
        test::drainEvents();
        EXPECT_EQ(m_refreshes, expected + 1);
        m_refreshes = 0;
    }

    // The order matters: the gateway is built on the state and must be destroyed before it.
    emulator::EmulatorState m_state;
    emulator::RealtimeGateway m_gateway {m_state};
    DeviceRealtimeClient m_client;
    int m_refreshes = 0;
};

TEST_F(DeviceRealtimeClientTest, RefreshesForTheEventsThatAskAndReadsOnPastTheRest)
{
    connectClient();
    EXPECT_TRUE(m_client.isConnected());
    m_gateway.pushEvent(QStringLiteral("access_request.denied"));
    m_gateway.pushEvent(QStringLiteral("access_requests"));
    m_gateway.pushText(QStringLiteral("not json"));
    m_gateway.pushText(QStringLiteral(R"({"type":1})"));
    m_gateway.pushText(QStringLiteral("[]"));
    // Binary frames are read like text ones. This one and access_request.denied make up the two
    // refreshes; "access_requests" lacks the dot.
    m_gateway.pushBinary(R"({"type":"organization_settings.updated"})");
    m_gateway.pushBinary("\xff\xfe{");
    expectRefreshesAfterMarker(2);
}

TEST_F(DeviceRealtimeClientTest, ReconnectingClosesTheOldSocketGoingAwayAndKeepsOne)
{
    connectClient();
    m_client.connect(m_state.currentTokens().accessToken);
    // One open connection is also what the gateway showed before the reconnect, so the recorded
    // close code is needed to prove that the old socket has gone.
    ASSERT_TRUE(
        test::spinUntil([&] { return m_gateway.clientCloseCodes().size() == 1 && m_gateway.openConnections() == 1; }));
    EXPECT_EQ(m_gateway.clientCloseCodes().first(), QWebSocketProtocol::CloseCodeGoingAway);
    EXPECT_EQ(m_gateway.requestUrls().size(), 2);
    expectRefreshesAfterMarker(0);

    m_client.disconnect();
    // The client reports itself disconnected at once; the gateway learns of it later, hence the
    // wait below.
    EXPECT_FALSE(m_client.isConnected());
    ASSERT_TRUE(test::spinUntil([&] { return m_gateway.openConnections() == 0; }));
    EXPECT_EQ(m_gateway.clientCloseCodes().last(), QWebSocketProtocol::CloseCodeGoingAway);
}

TEST_F(DeviceRealtimeClientTest, AServerCloseLeavesTheClientDisconnectedUntilItConnectsAgain)
{
    connectClient();
    m_gateway.closeAll();
    ASSERT_TRUE(test::spinUntil([&] { return !m_client.isConnected(); }));
    // No socket is open to carry this event, and it is not kept for later: after the next connect
    // only the marker is counted.
    m_gateway.pushEvent(QStringLiteral("policy.updated"));
    test::drainEvents();
    EXPECT_EQ(m_refreshes, 0);

    connectClient();
    expectRefreshesAfterMarker(0);
}

TEST_F(DeviceRealtimeClientTest, ARefusedTokenEndsDisconnectedAndTheTokenTravelsEncoded)
{
    m_client.connect(QStringLiteral("a b+c/=&?%~é"));
    // The gateway records the request URL even though it refuses the token, which was never
    // issued.
    ASSERT_TRUE(test::spinUntil([&] { return m_gateway.requestUrls().size() == 1; }));
    ASSERT_TRUE(test::spinUntil([&] { return !m_client.isConnected(); }));
    const QUrl received = m_gateway.requestUrls().first();
    EXPECT_EQ(received.path(), QStringLiteral("/$default"));
    EXPECT_EQ(QUrlQuery(received).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded),
        QStringLiteral("a b+c/=&?%~é"));
}

TEST_F(DeviceRealtimeClientTest, NoGatewayListeningEndsDisconnected)
{
    // The client was built before this value was set, so the test relies on the address being read
    // at connect time. SetUp sets the variable afresh for the next test.
    qputenv("VANTREL_REALTIME_GATEWAY", "127.0.0.1:1");
    m_client.connect(QStringLiteral("t"));
    // Connected covers an attempt still under way, not just an open socket.
    EXPECT_TRUE(m_client.isConnected());
    EXPECT_TRUE(test::spinUntil([&] { return !m_client.isConnected(); }));
}

} // namespace
} // namespace vantrel
