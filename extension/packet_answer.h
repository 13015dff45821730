#pragma once

#include "extension/udp_reply.h"

namespace vantrel {

// What the tunnel's read loop does with one packet.
struct PacketAnswer
{
    enum class Action { drop, reply, relay };
    Action action = Action::drop;
    PacketBuffer reply; // for `reply`
};

// Queries to the tunnel's own addresses get NXDOMAIN; TCP to a bootstrap address gets a reset and DNS over
// UDP to one is relayed; everything else is dropped, and so is any packet whose answer would come back into
// the tunnel. Keeps no state between packets.
PacketAnswer answerPacket(Bytes packet);

// The room `answerPacketInto` needs for the reply to a packet of `length` bytes: a reply is never longer than
// its query, except a reset, which is at most 60 bytes.
constexpr std::size_t replyRoom(std::size_t length)
{
    return length < 60 ? 60 : length;
}

// `answerPacket` without a buffer of its own: a reply is written into `reply` (at least `replyRoom` long) and
// its length stored in `replyLength`.
PacketAnswer::Action answerPacketInto(Bytes packet, std::span<std::uint8_t> reply, std::size_t& replyLength);

} // namespace vantrel
