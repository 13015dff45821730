#include "extension/packet_answer_loop.h"

#include "extension/packet_answer.h"

#include <vector>

namespace vantrel {

PacketAnswerLoop::PacketAnswerLoop(PacketFlow& flow, DNSBootstrapRelay& relay, std::function<void()> afterBatch)
    : m_flow(flow)
    , m_relay(relay)
    , m_afterBatch(std::move(afterBatch))
{ }

void PacketAnswerLoop::start()
{
    m_flow.readPackets([this](std::span<const Packet> packets) { handlePacketBatch(packets); });
}

void PacketAnswerLoop::handlePacketBatch(std::span<const Packet> packets)
{
    std::vector<PacketBuffer> replies;
    for (const auto& packet : packets) {
        auto answer = answerPacket(packet);
        switch (answer.action) {
        case PacketAnswer::Action::reply:
            replies.push_back(std::move(answer.reply));
            break;
        case PacketAnswer::Action::relay:
            m_relay.relayQuery(packet, [this](Packet reply) { writeReply(reply); });
            break;
        case PacketAnswer::Action::drop:
            break;
        }
    }
    if (!replies.empty()) {
        const std::vector<Packet> views(replies.begin(), replies.end());
        m_flow.writePackets(views);
    }
    if (!packets.empty() && m_afterBatch)
        m_afterBatch();
    start();
}

void PacketAnswerLoop::writeReply(Packet reply)
{
    m_flow.writePackets({&reply, 1});
}

} // namespace vantrel
