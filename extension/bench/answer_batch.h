#pragma once

// One full batch of DNS queries to the tunnel, answered by the read loop over a flow that only counts what
// it is asked to write: the work of one wake-up of the packet path without the system calls.
#include "extension/packet_answer_loop.h"
#include "platform/udp_connection/fake_udp_connection.h"
#include "tests/extension/packet_builders.h"

#include <string>
#include <vector>

namespace vantrel::bench {

class CountingFlow final : public PacketFlow
{
public:
    void readPackets(std::function<void(std::span<const Packet>)> onBatch) override { m_onBatch = std::move(onBatch); }
    void writePackets(std::span<const Packet> packets) override { written += packets.size(); }
    void watchClosed(std::function<void()>) override { }
    void stopReading() override { m_onBatch = nullptr; }

    std::size_t written = 0;

private:
    std::function<void(std::span<const Packet>)> m_onBatch;
};

class AnswerBatch final
{
public:
    static constexpr std::size_t kSize = 64;

    AnswerBatch()
        : m_relay(std::make_unique<FakeUDPConnector>(), BootstrapRelayOptions {.onCallerThread = true})
        , m_loop(m_flow, m_relay, [] { })
    {
        using namespace vantrel::test;
        // Unique names, one query in eight over IPv6, as a resolver forwarding blocked names sends them.
        for (std::size_t i = 0; i < kSize; ++i) {
            const auto id = static_cast<std::uint16_t>(i + 1);
            std::string name = std::to_string(i * 7919);
            name.append(".chat.example");
            const auto query = dnsQuery(id, name, i % 2 == 0);
            m_packets.push_back(i % 8 == 7 ? udpPacket(kClient6, kTunnelDNS6, 40000 + i, 53, query)
                                           : udpPacket(kClient4, kTunnelDNS4, 40000 + i, 53, query));
        }
        m_views.assign(m_packets.begin(), m_packets.end());
        m_loop.start();
    }

    void answer() { m_loop.handlePacketBatch(m_views); }
    std::size_t written() const { return m_flow.written; }

private:
    CountingFlow m_flow;
    DNSBootstrapRelay m_relay;
    PacketAnswerLoop m_loop;
    std::vector<test::Buffer> m_packets;
    std::vector<Packet> m_views;
};

} // namespace vantrel::bench
