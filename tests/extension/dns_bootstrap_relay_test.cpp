/*
 * Drives DNSBootstrapRelay on a fake connector and a virtual clock, where time passes only when a
 * test advances it, and once over real loopback sockets on the relay's own thread. A whole IP
 * packet goes in, its UDP payload goes out to the packet's destination, and the answer comes back
 * as a new IP packet through the write back. The fixture plays the resolver through the connector,
 * reaches time-outs through the clock and sees drops in the log. Events must be drained after a
 * query, which relay() does, and after each clock step, which the tests do themselves.
 */
#include "extension/dns_bootstrap_relay.h"
#include "platform/logging/logger.h"
#include "platform/udp_connection/fake_udp_connection.h"
#include "tests/extension/packet_builders.h"
#include "tests/support/run_task.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <mutex>

namespace vantrel {
namespace {

using namespace vantrel::test;
using namespace std::chrono_literals;

const Address kResolver4 = v4(8, 8, 8, 8);
const Address kResolver6 = v6({0x2001, 0x4860, 0x4860, 0, 0, 0, 0, 0x64});
const QString kDroppedLine = QStringLiteral("relay dropped: too many in flight");

// Replies written back, from whichever thread.
class WriteBackLog final
{
public:
    // The returned callback holds a pointer to this log, so the log has to outlive the relay that
    // calls it.
    DNSBootstrapRelay::WriteBack writer()
    {
        return [this](Packet reply) {
            std::lock_guard lock(m_mutex);
            m_replies.emplace_back(reply.begin(), reply.end());
        };
    }
    // Returns a copy taken under the lock, so a test can look at it while the relay's thread is
    // still appending.
    std::vector<Buffer> replies() const
    {
        std::lock_guard lock(m_mutex);
        return m_replies;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Buffer> m_replies;
};

class RelayTest : public ::testing::Test
{
protected:
    RelayTest()
    {
        auto connector = std::make_unique<FakeUDPConnector>();
        // Ownership moves into the relay on the next statement; this pointer is kept to steer the
        // fake and is used only while m_relay lives.
        m_connector = connector.get();
        // With onCallerThread the relay works on the test's thread, so draining events is what
        // moves it forward and no waiting is needed.
        m_relay = std::make_unique<DNSBootstrapRelay>(
            std::move(connector), BootstrapRelayOptions {.clock = &m_clock, .onCallerThread = true});
        setLogSink(m_log);
    }
    ~RelayTest() override
    {
        // The relay goes first, while the clock, the reply log and the log sink it uses are all
        // still alive.
        m_relay.reset();
        // Cancelled sleeps resume on the virtual clock, which must still be there.
        drainEvents();
        // The sink is global, so a fresh one is installed to keep later tests from writing into
        // this test's log.
        setLogSink(std::make_shared<MemoryLogSink>());
    }

    void relay(const Buffer& packet)
    {
        m_relay->relayQuery(packet, m_written.writer());
        drainEvents();
    }

    VirtualClock m_clock;
    FakeUDPConnector* m_connector = nullptr;
    std::unique_ptr<DNSBootstrapRelay> m_relay;
    std::shared_ptr<MemoryLogSink> m_log = std::make_shared<MemoryLogSink>();
    WriteBackLog m_written;
};

TEST_F(RelayTest, SendsToTheAddressAskedAndAnswersFromIt)
{
    struct Case
    {
        const char* name;
        Buffer query;
        QHostAddress resolver;
    };
    const Case cases[] = {
        {"IPv4", udpPacket(kClient4, kResolver4, 41000, 53, dnsQuery(1, "x.test")), QHostAddress("8.8.8.8")},
        {"IPv6", udpPacket(kClient6, kResolver6, 41000, 53, dnsQuery(2, "x.test")), QHostAddress("2001:4860:4860::64")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share one reply log, so each compares against the count it started with.
        const auto before = m_written.replies().size();
        relay(c.query);
        const auto peer = m_connector->peers().back();
        EXPECT_EQ(peer->host, c.resolver);
        EXPECT_EQ(peer->port, 53);
        const bool v6 = c.resolver.protocol() == QAbstractSocket::IPv6Protocol;
        // Offset of the UDP payload: 20 + 8 bytes of headers for IPv4, 40 + 8 for IPv6. The UDP
        // header starts at h - 8, which puts the source port there and the destination port at h -
        // 6.
        const std::size_t h = v6 ? 48 : 28;
        // Exactly one datagram is sent, and it holds the DNS message alone, without the IP and UDP
        // headers of the captured packet.
        ASSERT_EQ(
            peer->sent, std::vector<Buffer> {prefix(Buffer(c.query.begin() + h, c.query.end()), c.query.size() - h)});
        EXPECT_TRUE(m_written.replies().size() == before) << "nothing before the answer";

        const Buffer answer = {0, 1, 0x81, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0xAA};
        ASSERT_TRUE(peer->answer(answer));
        ASSERT_EQ(m_written.replies().size(), before + 1);
        const Buffer reply = m_written.replies().back();
        EXPECT_EQ(Buffer(reply.begin() + static_cast<std::ptrdiff_t>(h), reply.end()), answer);
        EXPECT_EQ(get16(reply, h - 8), 53u) << "from the resolver's port";
        EXPECT_EQ(get16(reply, h - 6), 41000u) << "to the client's port";
        // The source address starts at byte 12 of an IPv4 header and at byte 8 of an IPv6 header.
        // It must be the resolver that was asked, or the client would not match the reply to its
        // query.
        const std::size_t sourceAt = v6 ? 8 : 12;
        const std::size_t addressLength = v6 ? 16 : 4;
        EXPECT_EQ(prefix(Buffer(reply.begin() + static_cast<std::ptrdiff_t>(sourceAt), reply.end()), addressLength),
            (v6 ? kResolver6 : kResolver4).bytes);
        // IPv4 allows a UDP checksum of zero, so the header checksum is checked there; IPv6 has no
        // header checksum and needs the transport one.
        EXPECT_TRUE(v6 ? transportChecksumValid(reply) : ipv4HeaderChecksumValid(reply));
        EXPECT_FALSE(peer->alive) << "the connection is cancelled once answered";
    }
}

TEST_F(RelayTest, FinishesOnceWhicheverComesFirst)
{
    const auto query = udpPacket(kClient4, kResolver4, 41000, 53, dnsQuery(1, "x.test"));
    relay(query);
    const auto answered = m_connector->peers().back();
    ASSERT_TRUE(answered->answer(Buffer(12, 1)));
    // The answered query's time-out passes here and must not produce a second reply.
    m_clock.advance(DNSBootstrapRelay::kTimeout);
    drainEvents();
    EXPECT_EQ(m_written.replies().size(), 1u);

    relay(query);
    const auto late = m_connector->peers().back();
    m_clock.advance(DNSBootstrapRelay::kTimeout);
    drainEvents();
    // The count stays at 1 from the first half: a query that timed out writes nothing, neither at
    // the time-out nor when its answer turns up late.
    EXPECT_FALSE(late->answer(Buffer(12, 1))) << "an answer after the time-out is not taken";
    EXPECT_EQ(m_written.replies().size(), 1u);
}

TEST_F(RelayTest, AtMostThirtyTwoInFlight)
{
    const auto query = udpPacket(kClient4, kResolver4, 41000, 53, dnsQuery(1, "x.test"));
    for (int i = 0; i < DNSBootstrapRelay::kMaxInFlight + 1; ++i)
        relay(query);
    // The extra query is dropped before a connection is made for it, so the connector sees only
    // the permitted number.
    EXPECT_EQ(m_connector->peers().size(), DNSBootstrapRelay::kMaxInFlight);
    EXPECT_EQ(m_log->messages(), QStringList {kDroppedLine});
    EXPECT_EQ(m_log->entries().front().category, QStringLiteral("dns"));

    // One millisecond short of the time-out every query still holds its slot; the next step lands
    // exactly on it and frees them all.
    m_clock.advance(DNSBootstrapRelay::kTimeout - 1ms);
    drainEvents();
    EXPECT_EQ(m_connector->aliveCount(), DNSBootstrapRelay::kMaxInFlight);
    m_clock.advance(1ms);
    drainEvents();
    EXPECT_EQ(m_connector->aliveCount(), 0);
    EXPECT_TRUE(m_written.replies().empty());

    relay(query);
    EXPECT_EQ(m_connector->aliveCount(), 1) << "relayed again once the others finished";
    EXPECT_EQ(m_log->messages().size(), 1);
}

TEST_F(RelayTest, AFloodPastTheBoundLogsAFewLinesAndThenItsCount)
{
    const auto query = udpPacket(kClient4, kResolver4, 41000, 53, dnsQuery(1, "x.test"));
    for (int i = 0; i < DNSBootstrapRelay::kMaxInFlight + 1000; ++i)
        relay(query);
    // Of the 1000 queries past the bound, 5 are logged one by one; the other 995 are only counted
    // and appear in a single line once the 10 s have passed.
    EXPECT_EQ(m_log->messages(), QStringList(5, kDroppedLine));

    m_clock.advance(10s);
    drainEvents();
    EXPECT_EQ(m_log->messages().size(), 6);
    EXPECT_EQ(m_log->messages().last(), QStringLiteral("relay dropped: 995 more in the last 10 s"));
}

TEST_F(RelayTest, FailuresWriteNothingAndFreeTheirSlot)
{
    const auto query = udpPacket(kClient4, kResolver4, 41000, 53, dnsQuery(1, "x.test"));
    struct Case
    {
        const char* name;
        bool refuse;
        bool failSend;
        // What the resolver gives back: no value stands for a failed receive, an empty buffer for
        // a datagram without bytes. It is not used when connecting or sending already fails.
        std::optional<Buffer> answer;
    };
    const Case cases[] = {
        {"connection failed", true, false, std::nullopt},
        {"send failed", false, true, std::nullopt},
        {"receive failed", false, false, std::nullopt},
        {"empty answer", false, false, Buffer {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_connector->refuseConnections = c.refuse;
        m_connector->failSends = c.failSend;
        // Each case fills the bound exactly. A slot kept by an earlier case would push a later one
        // over it, and the drop would show in the log checked at the end.
        for (int i = 0; i < DNSBootstrapRelay::kMaxInFlight; ++i) {
            relay(query);
            if (!c.refuse && !c.failSend) {
                ASSERT_TRUE(m_connector->peers().back()->answer(c.answer));
            }
        }
        EXPECT_EQ(m_connector->aliveCount(), 0);
    }
    EXPECT_TRUE(m_written.replies().empty());
    EXPECT_TRUE(m_log->messages().isEmpty()) << "every failure gave its slot back";
}

TEST_F(RelayTest, DropsWhatItCannotRelay)
{
    const auto query = udpPacket(kClient4, kResolver4, 41000, 53, dnsQuery(1, "x.test"));
    // None of these may even open a connection. The first ends right after the 20-byte IP and
    // 8-byte UDP headers.
    const Buffer cases[] = {
        prefix(query, 28), // no payload
        tcpPacket(kClient4, kResolver4, 41000, 53, {.flags = 0x02}), // not UDP
        udpPacket(kClient4, kResolver4, 41000, 0, dnsQuery(1, "x")), // port 0
    };
    for (const auto& packet : cases)
        relay(packet);
    EXPECT_TRUE(m_connector->peers().isEmpty());
}

TEST(RelayEndpointHost, ByLength)
{
    EXPECT_EQ(DNSBootstrapRelay::endpointHost(kResolver4.bytes), QHostAddress("8.8.8.8"));
    EXPECT_EQ(DNSBootstrapRelay::endpointHost(kResolver6.bytes), QHostAddress("2001:4860:4860::64"));
    // Only 4 and 16 bytes make an address; any other length gives no value.
    EXPECT_FALSE(DNSBootstrapRelay::endpointHost(Buffer(5)).has_value());
}

// The real sockets on the relay's own thread, against a resolver on loopback.
TEST(RelayOverLoopback, AnswerComesBackThroughTheRelayThread)
{
    QUdpSocket resolver;
    // Port 0 lets the system pick a free port, which is passed to the relay below.
    ASSERT_TRUE(resolver.bind(QHostAddress::LocalHost, 0));
    QObject::connect(&resolver, &QUdpSocket::readyRead, [&] {
        while (resolver.hasPendingDatagrams()) {
            auto datagram = resolver.receiveDatagram();
            QByteArray answer = datagram.data();
            // Changes one byte of the echoed query, so the test can tell the resolver's answer
            // from the query itself.
            answer[2] = char(0x81);
            resolver.writeDatagram(datagram.makeReply(answer));
        }
    });
    // Declared outside the scope below so that it outlives the relay, whose thread writes into it.
    WriteBackLog written;
    {
        DNSBootstrapRelay relay(makeLinuxUDPConnector(0),
            {.resolver = std::pair {QHostAddress(QHostAddress::LocalHost), resolver.localPort()}});
        const auto query = udpPacket(kClient4, kResolver4, 41000, 53, dnsQuery(0x4242, "x.test"));
        relay.relayQuery(query, written.writer());
        ASSERT_TRUE(spinUntil([&] { return !written.replies().empty(); }));
        const Buffer reply = written.replies().front();
        // The resolver echoes the same number of bytes, so the two packets have equal size. The
        // message starts at 28: its ID is there and the changed byte at 30.
        ASSERT_EQ(reply.size(), query.size());
        EXPECT_EQ(get16(reply, 28), 0x4242u);
        EXPECT_EQ(reply[30], 0x81);
        EXPECT_EQ(get16(reply, 20), 53u);
        EXPECT_EQ(prefix(Buffer(reply.begin() + 12, reply.end()), 4), kResolver4.bytes);
    }
    EXPECT_EQ(written.replies().size(), 1u);
}

} // namespace
} // namespace vantrel
