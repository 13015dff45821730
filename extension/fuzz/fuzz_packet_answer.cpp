// One packet through the answering path.
#include "extension/doh_bootstrap.h"
#include "extension/fuzz/fuzz_checks.h"
#include "extension/packet_answer.h"
#include "extension/tunnel_addresses.h"

#include <algorithm>

using namespace vantrel;

// Hands the input to answerPacket, then reads the addresses from the packet again and holds the
// answer to the rules of its action. Bytes that form no packet are fine as input, as a drop needs
// no addresses.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Bytes packet(data, size);
    const auto answer = answerPacket(packet);
    const auto destination = destinationAddress(packet);
    const bool bootstrap = destination && isDoHBootstrapAddress(*destination);
    // Relays and replies both need two readable addresses that differ, and a source outside the
    // tunnel's routes; otherwise an answer could come back as new input.
    if (answer.action != PacketAnswer::Action::drop) {
        const auto source = sourceAddress(packet);
        fuzz::require(source && destination && !isRoutedIntoTunnel(*source)
                && !std::equal(source->begin(), source->end(), destination->begin(), destination->end()),
            "nothing is answered back into the tunnel");
    }
    switch (answer.action) {
    case PacketAnswer::Action::drop:
        fuzz::require(answer.reply.empty(), "a drop carries nothing");
        break;
    case PacketAnswer::Action::relay: {
        const auto info = transportInfo(packet);
        fuzz::require(bootstrap && info && info->protocol == kProtocolUDP && info->destinationPort == 53,
            "only DNS to a bootstrap address is relayed");
        break;
    }
    case PacketAnswer::Action::reply:
        // The destination decides the form of a reply: a TCP reset for a bootstrap address, an
        // NXDOMAIN message over UDP for any other.
        if (bootstrap) {
            fuzz::requireReset(packet, answer.reply);
        } else {
            const auto kind = classifyPacket(packet);
            fuzz::require(kind != PacketKind::other, "only UDP is answered");
            fuzz::requireUDPReply(packet, answer.reply);
            const auto h = ipUDPHeaderLength(kind);
            fuzz::requireNXDomain(packet.subspan(h), Bytes(answer.reply).subspan(h));
        }
        break;
    }
    return 0;
}
