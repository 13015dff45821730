/*
 * Turns each batch of packets into one write of replies, then asks the flow for the next batch.
 * Replies are packed into a reused arena that the reply list points into, while a relayed query is
 * answered by a write of its own.
 */
#include "extension/packet_answer_loop.h"

#include "extension/packet_answer.h"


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
    // Room for the worst case is made before the first reply: growing the arena between replies
    // would leave earlier entries of `m_replies` dangling. Packets of 40 and 100 bytes take 60 +
    // 100 = 160.
    std::size_t room = 0;
    for (const auto& packet : packets)
        room += replyRoom(packet.size());
    if (m_replyArena.size() < room)
        m_replyArena.resize(room);
    m_replies.clear();
    std::size_t used = 0;
    for (const auto& packet : packets) {
        const std::span<std::uint8_t> slot(m_replyArena.data() + used, replyRoom(packet.size()));
        std::size_t length = 0;
        switch (answerPacketInto(packet, slot, length)) {
        case PacketAnswer::Action::reply:
            m_replies.emplace_back(slot.data(), length);
            used += length;
            break;
        case PacketAnswer::Action::relay:
            m_relay.relayQuery(packet, [this](Packet reply) { writeReply(reply); });
            break;
        case PacketAnswer::Action::drop:
            break;
        }
    }
    if (!m_replies.empty())
        m_flow.writePackets(m_replies);
    if (!packets.empty() && m_afterBatch)
        m_afterBatch();
    // Comes last because the next batch overwrites the arena.
    start();
}

void PacketAnswerLoop::writeReply(Packet reply)
{
    m_flow.writePackets({&reply, 1});
}

} // namespace vantrel
