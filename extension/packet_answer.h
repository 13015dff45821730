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
// UDP to one is relayed; everything else is dropped. Keeps no state between packets.
PacketAnswer answerPacket(Bytes packet);

} // namespace vantrel
