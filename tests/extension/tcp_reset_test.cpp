/*
 * Feeds hand-built IP packets to makeTCPReset() and checks the answer byte by byte. A table pairs
 * each segment with the sequence, acknowledgement and flags its reset must carry, or says that no
 * reset may come. One loop then checks those values together with what all resets share: swapped
 * addresses and ports, bare headers and valid checksums.
 */
#include "extension/tcp_reset.h"
#include "tests/extension/packet_builders.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace vantrel::test;

constexpr std::uint8_t kFIN = 0x01, kSYN = 0x02, kRST = 0x04, kACK = 0x10;

const Address kBootstrap4 = v4(8, 8, 4, 4);
const Address kBootstrap6 = v6({0x2001, 0x4860, 0x4860, 0, 0, 0, 0, 0x8888});

struct ResetCase
{
    const char* name;
    Buffer segment;
    // When this is false, the three values below are not looked at.
    bool answered;
    std::uint32_t sequence;
    std::uint32_t acknowledgement;
    std::uint8_t flags;
};

std::vector<ResetCase> resetCases()
{
    const auto tcp4 = [](const TCPSegment& s) { return tcpPacket(kClient4, kBootstrap4, 51000, 443, s); };
    const auto tcp6 = [](const TCPSegment& s) { return tcpPacket(kClient6, kBootstrap6, 51000, 443, s); };
    const Buffer shortOfHeader = tcp4({.flags = kSYN, .dataOffset = 0x60}); // claims 24 header bytes, has 20
    // A segment without ACK gets sequence 0 and acknowledges all it occupied, where SYN and FIN
    // count one each: 2^32 - 50 plus 100 payload bytes plus 1 wraps to 51. A segment with ACK gets
    // its acknowledgement number back as the sequence, and no ACK. Data offset 0x70 means 28
    // header bytes, so the 8 option bytes are not counted: 7 + 1 = 8. Offset 0x40 claims 16 bytes,
    // below the minimum of 20, and 39 bytes leave only 19 after the IPv4 header.
    return {
        {"SYN", tcp4({.sequence = 1000, .flags = kSYN}), true, 0, 1001, kRST | kACK},
        {"ACK", tcp4({.sequence = 1, .acknowledgement = 5000, .flags = kACK}), true, 5000, 0, kRST},
        {"FIN with payload wraps", tcp4({.sequence = 0xFFFFFFFFu - 49, .flags = kFIN, .payloadLength = 100}), true, 0,
            51, kRST | kACK},
        {"options are not payload", tcp4({.sequence = 7, .flags = kSYN, .dataOffset = 0x70, .optionBytes = 8}), true, 0,
            8, kRST | kACK},
        {"IPv6 SYN", tcp6({.sequence = 1000, .flags = kSYN}), true, 0, 1001, kRST | kACK},
        {"carries RST", tcp4({.flags = kRST | kACK}), false, 0, 0, 0},
        {"data offset 0x40", tcp4({.flags = kSYN, .dataOffset = 0x40}), false, 0, 0, 0},
        {"shorter than its header", shortOfHeader, false, 0, 0, 0},
        {"shorter than a TCP header", prefix(tcp4({}), 39), false, 0, 0, 0},
        {"not TCP", udpPacket(kClient4, kBootstrap4, 1, 53, Buffer(12)), false, 0, 0, 0},
    };
}

TEST(TCPReset, Table)
{
    for (const auto& c : resetCases()) {
        SCOPED_TRACE(c.name);
        const auto reset = makeTCPReset(c.segment);
        ASSERT_EQ(reset.has_value(), c.answered);
        if (!reset)
            continue;
        const Buffer& r = *reset;
        const bool v6 = (c.segment[0] >> 4) == 6;
        // Length of the IP header, and so the offset of the TCP header in the reset.
        const std::size_t h = v6 ? 40 : 20;
        ASSERT_EQ(r.size(), h + 20);
        if (v6) {
            // Version, traffic class and flow label are taken over from the segment.
            EXPECT_EQ(get32(r, 0), get32(c.segment, 0));
            EXPECT_EQ(get16(r, 4), 20u);
            EXPECT_EQ(r[6], 6);
            EXPECT_EQ(r[7], 64);
            EXPECT_EQ(Buffer(r.begin() + 8, r.begin() + 24), kBootstrap6.bytes);
            EXPECT_EQ(Buffer(r.begin() + 24, r.begin() + 40), kClient6.bytes);
        } else {
            EXPECT_EQ(r[0], 0x45);
            EXPECT_EQ(get16(r, 2), 40u);
            // The identification is copied from the segment too.
            EXPECT_EQ(get16(r, 4), get16(c.segment, 4));
            EXPECT_EQ(get16(r, 6), 0u) << "flags and fragment offset";
            EXPECT_EQ(r[8], 64);
            EXPECT_EQ(r[9], 6);
            EXPECT_EQ(Buffer(r.begin() + 12, r.begin() + 16), kBootstrap4.bytes);
            EXPECT_EQ(Buffer(r.begin() + 16, r.begin() + 20), kClient4.bytes);
            EXPECT_TRUE(ipv4HeaderChecksumValid(r));
        }
        EXPECT_EQ(get16(r, h), 443u);
        EXPECT_EQ(get16(r, h + 2), 51000u);
        EXPECT_EQ(get32(r, h + 4), c.sequence);
        EXPECT_EQ(get32(r, h + 8), c.acknowledgement);
        // Five words of header, so the reset carries no options.
        EXPECT_EQ(r[h + 12], 0x50);
        EXPECT_EQ(r[h + 13], c.flags);
        EXPECT_EQ(get16(r, h + 14), 0u) << "window";
        EXPECT_EQ(get16(r, h + 18), 0u) << "urgent pointer";
        // This checksum also covers the IP addresses, so it has to be computed over the swapped
        // ones.
        EXPECT_TRUE(transportChecksumValid(r));
    }
}

} // namespace
} // namespace vantrel
