#pragma once

#include "extension/dns_bootstrap_relay.h"
#include "platform/packet_flow/packet_flow.h"

#include <functional>
#include <vector>

namespace vantrel {

// The tunnel's read loop: answers each batch at once, on the flow's reading thread, and writes the batch's
// replies in one call. Relayed answers are written later through `writeReply`, so the flow must stop reading
// and then the relay must be stopped before the loop goes away.
class PacketAnswerLoop final
{
public:
    // `afterBatch` runs after each batch that held at least one packet.
    PacketAnswerLoop(PacketFlow& flow, DNSBootstrapRelay& relay, std::function<void()> afterBatch);

    // Asks for the first batch; the loop then runs for as long as the tunnel delivers packets.
    void start();

    void handlePacketBatch(std::span<const Packet> packets);
    // Writes one reply as a batch of one; callable from any thread.
    void writeReply(Packet reply);

private:
    PacketFlow& m_flow;
    DNSBootstrapRelay& m_relay;
    std::function<void()> m_afterBatch;
    // Reused by every batch, so that answering allocates nothing once the largest batch has been seen.
    std::vector<std::uint8_t> m_replyArena;
    std::vector<Packet> m_replies;
};

} // namespace vantrel
