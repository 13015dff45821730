/*
 * Runs PacketAnswerLoop between a fake packet flow and a relay on a fake connector. A delivered
 * batch is answered in place with a single write, queries for the relay come back later as writes
 * of their own, and the loop then asks for the next batch. The callback given to the loop counts
 * the batches that held packets.
 */
#include "extension/packet_answer_loop.h"
#include "platform/packet_flow/fake_packet_flow.h"
#include "platform/udp_connection/fake_udp_connection.h"
#include "tests/extension/packet_builders.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace vantrel::test;

class PacketAnswerLoopTest : public ::testing::Test
{
protected:
    PacketAnswerLoopTest()
    {
        auto connector = std::make_unique<FakeUDPConnector>();
        m_connector = connector.get();
        m_relay = std::make_unique<DNSBootstrapRelay>(
            std::move(connector), BootstrapRelayOptions {.clock = &m_clock, .onCallerThread = true});
        m_loop = std::make_unique<PacketAnswerLoop>(m_flow, *m_relay, [this] { ++m_batchesSeen; });
        m_loop->start();
    }
    // The relay writes its answers through the loop, so it must go first; members are destroyed in
    // reverse order, which would end the loop before it.
    ~PacketAnswerLoopTest() override { m_relay.reset(); }

    VirtualClock m_clock;
    FakePacketFlow m_flow;
    FakeUDPConnector* m_connector = nullptr;
    std::unique_ptr<DNSBootstrapRelay> m_relay;
    std::unique_ptr<PacketAnswerLoop> m_loop;
    int m_batchesSeen = 0;
};

TEST_F(PacketAnswerLoopTest, AnswersABatchInOneWriteAndRelaysLater)
{
    const auto query = udpPacket(kClient4, kTunnelDNS4, 40000, 53, dnsQuery(1, "blocked.example"));
    const auto query6 = udpPacket(kClient6, kTunnelDNS6, 40000, 53, dnsQuery(2, "blocked.example"));
    const auto syn = tcpPacket(kClient4, v4(8, 8, 4, 4), 40000, 443, {.sequence = 9, .flags = 0x02});
    const auto icmp = ipPacket(kClient4, v4(8, 8, 8, 8), 1, Buffer(16, 8));
    const auto relayed = udpPacket(kClient4, v4(8, 8, 8, 53), 40002, 53, dnsQuery(3, "x.test"));

    // Five packets with three immediate answers: the two queries to the tunnel address and the
    // reset for the SYN. The ICMP packet is dropped and the fourth query goes to the relay.
    ASSERT_TRUE(m_flow.deliver({query, syn, icmp, relayed, query6}));
    drainEvents();
    auto writes = m_flow.writes();
    ASSERT_EQ(writes.size(), 1u);
    ASSERT_EQ(writes[0].size(), 3u);
    // The message ID follows the headers, at 28 for IPv4 and 48 for IPv6; IDs 1 and 2 show which
    // query each reply belongs to.
    EXPECT_EQ(get16(writes[0][0], 28), 1u) << "replies keep the batch's order";
    // 20 bytes of IPv4 header and 20 of TCP header, without data.
    EXPECT_EQ(writes[0][1].size(), 40u) << "the reset";
    EXPECT_EQ(get16(writes[0][2], 48), 2u);
    EXPECT_EQ(m_batchesSeen, 1);
    EXPECT_TRUE(m_flow.isReading()) << "the next batch is asked for";

    ASSERT_EQ(m_connector->peers().size(), 1);
    ASSERT_TRUE(m_connector->peers()[0]->answer(Buffer(12, 3)));
    writes = m_flow.writes();
    ASSERT_EQ(writes.size(), 2u);
    ASSERT_EQ(writes[1].size(), 1u) << "a relayed answer is a batch of one";
    // Byte 22 is the destination port, here the port the relayed query came from.
    EXPECT_EQ(get16(writes[1][0], 22), 40002u);
}

TEST_F(PacketAnswerLoopTest, QuietBatchesWriteNothing)
{
    ASSERT_TRUE(m_flow.deliver({ipPacket(kClient4, kTunnelDNS4, 1, Buffer(16, 8))}));
    EXPECT_TRUE(m_flow.writes().empty());
    // A batch counts as activity even when none of its packets gets an answer.
    EXPECT_EQ(m_batchesSeen, 1);
    ASSERT_TRUE(m_flow.deliver({}));
    EXPECT_EQ(m_batchesSeen, 1) << "an empty batch is no activity";
    EXPECT_TRUE(m_flow.isReading());
}

} // namespace
} // namespace vantrel
