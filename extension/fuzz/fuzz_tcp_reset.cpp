// The reset builder on any segment.
#include "extension/fuzz/fuzz_checks.h"
#include "extension/tcp_reset.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Bytes segment(data, size);
    const auto reset = makeTCPReset(segment);
    if (!reset)
        return 0;
    fuzz::requireReset(segment, *reset);
    const auto h = transportInfo(segment)->headerLength;
    // 0x10 is the ACK bit. A reset for a segment with ACK takes its sequence from the
    // acknowledgement number and carries RST alone, 0x04; without ACK it carries RST and ACK,
    // 0x14.
    const bool acked = segment[h + 13] & 0x10;
    fuzz::require(!acked || fuzz::same(*reset, h + 4, segment, h + 8, 4), "sequence is the acknowledgement");
    fuzz::require(reset->at(h + 13) == (acked ? 0x04 : 0x14), "reset flags");
    return 0;
}
