/*
 * Checks how single packets are answered, from the inside out: finding the end of a DNS question,
 * building the NXDOMAIN message, wrapping a payload into a UDP reply, and answerPacket, which
 * picks between reply, relay and drop. Most checks are tables of named cases, with packets made by
 * the shared builders and then cut or altered. expectUDPReplyTo compares a reply with its query
 * field by field and serves both the answerPacket table and the payload limits.
 */
#include "extension/dns_message.h"
#include "extension/packet_answer.h"
#include "tests/extension/packet_builders.h"

#include <gtest/gtest.h>

#include <optional>

namespace vantrel {
namespace {

using namespace vantrel::test;

const Address kBootstrapA = v4(8, 8, 8, 8);
const Address kBootstrapB = v4(8, 8, 4, 4);
const Address kBootstrap6 = v6({0x2001, 0x4860, 0x4860, 0, 0, 0, 0, 0x64});

// Works on its own copy, so one base packet can serve many cases; at() throws if the offset lies
// outside the packet.
Buffer withByte(Buffer b, std::size_t at, std::uint8_t value)
{
    b.at(at) = value;
    return b;
}

// The NXDOMAIN form of `query`: ID kept, flags 0x81 0x83, the given question count, other counts zero, the
// first `keep` bytes.
Buffer nxdomain(const Buffer& query, std::size_t keep, unsigned questions)
{
    Buffer m(query.begin(), query.begin() + static_cast<std::ptrdiff_t>(keep));
    m[2] = 0x81;
    m[3] = 0x83;
    put16(m, 4, questions);
    put16(m, 6, 0);
    put16(m, 8, 0);
    put16(m, 10, 0);
    return m;
}

// Checks everything a client's kernel and resolver check: lengths, swapped ends, checksums.
void expectUDPReplyTo(const Buffer& query, const Buffer& reply, const Buffer& message)
{
    // The upper half of the first byte is the IP version, and it decides every offset below.
    const bool v6 = (query[0] >> 4) == 6;
    const std::size_t h = v6 ? 40 : 20;
    // A wrong size ends this helper at once, since the checks below index into the reply.
    ASSERT_EQ(reply.size(), h + 8 + message.size());
    EXPECT_EQ(Buffer(reply.begin() + static_cast<std::ptrdiff_t>(h + 8), reply.end()), message);
    EXPECT_EQ(get16(reply, h), get16(query, h + 2)) << "source port";
    EXPECT_EQ(get16(reply, h + 2), get16(query, h)) << "destination port";
    EXPECT_EQ(get16(reply, h + 4), 8 + message.size()) << "UDP length";
    if (v6) {
        // The first four bytes, which hold version, traffic class and flow label, are taken over
        // from the query.
        EXPECT_EQ(get32(reply, 0), get32(query, 0));
        // The IPv6 length field leaves out the 40-byte header, whereas the IPv4 total length
        // further down includes its own.
        EXPECT_EQ(get16(reply, 4), 8 + message.size());
        EXPECT_EQ(reply[6], 17);
        EXPECT_EQ(reply[7], 64);
        EXPECT_EQ(Buffer(reply.begin() + 8, reply.begin() + 24), Buffer(query.begin() + 24, query.begin() + 40));
        EXPECT_EQ(Buffer(reply.begin() + 24, reply.begin() + 40), Buffer(query.begin() + 8, query.begin() + 24));
        // IPv6 does not permit a UDP checksum of zero, which would mean that none was computed.
        EXPECT_NE(get16(reply, 46), 0u);
        EXPECT_TRUE(transportChecksumValid(reply));
    } else {
        // Version 4 with a header of five 32-bit words, so 20 bytes and no options.
        EXPECT_EQ(reply[0], 0x45);
        EXPECT_EQ(reply[1], query[1]);
        EXPECT_EQ(get16(reply, 2), reply.size());
        EXPECT_EQ(get16(reply, 4), get16(query, 4)) << "identification";
        EXPECT_EQ(get16(reply, 6), 0u) << "flags and fragment offset";
        EXPECT_EQ(reply[8], 64);
        EXPECT_EQ(reply[9], 17);
        EXPECT_EQ(Buffer(reply.begin() + 12, reply.begin() + 16), Buffer(query.begin() + 16, query.begin() + 20));
        EXPECT_EQ(Buffer(reply.begin() + 16, reply.begin() + 20), Buffer(query.begin() + 12, query.begin() + 16));
        EXPECT_TRUE(ipv4HeaderChecksumValid(reply));
        EXPECT_EQ(get16(reply, 26), 0u) << "IPv4 UDP checksum is not computed";
    }
}

struct DNSCase
{
    const char* name;
    Buffer message;
    // Offset just past the first question's type and class, or no value if the message has no
    // readable question.
    std::optional<std::size_t> questionEnd;
};

// A name of `labels` labels of `length` bytes each.
Buffer nameOf(int labels, std::size_t length)
{
    // Takes labels * (length + 1) + 1 bytes. The length is written as given, so this also builds
    // labels over the limit of 63.
    Buffer name;
    for (int i = 0; i < labels; ++i) {
        name.push_back(static_cast<std::uint8_t>(length));
        name.insert(name.end(), length, 'a');
    }
    name.push_back(0);
    return name;
}

TEST(DNSQuestionEnd, Table)
{
    // All-zero header, question count included: dnsQuestionEnd is expected to find the question
    // from the bytes after the header, without looking at the count.
    const Buffer header(12, 0);
    auto with = [&](std::initializer_list<std::uint8_t> tail) {
        Buffer m = header;
        m.insert(m.end(), tail);
        return m;
    };
    // A question whose name is `name`, with type and class.
    auto question = [&](const Buffer& name) {
        Buffer m = header;
        m.insert(m.end(), name.begin(), name.end());
        m.insert(m.end(), {0, 1, 0, 1});
        return m;
    };
    // 3 labels of 63 bytes and one of 61: 255 bytes with the length bytes and the final zero.
    Buffer longest = nameOf(3, 63);
    // Drops the final zero of the 193 bytes, leaving 192; the last label adds 1 + 61 + 1 and
    // brings the name to 255.
    longest.pop_back();
    const Buffer last = nameOf(1, 61);
    longest.insert(longest.end(), last.begin(), last.end());
    // One more label of one byte.
    Buffer tooLong = longest;
    // The final zero becomes the length of a further label, so the name grows by two bytes to 257,
    // past the limit of 255.
    tooLong.back() = 1;
    tooLong.insert(tooLong.end(), {'c', 0});
    // An expected end is 12 header bytes, the name, and 4 for type and class. For two labels "a"
    // and "bc" the name takes 2 + 3 + 1 = 6 bytes, which gives 22; the two bytes after it are not
    // counted.
    const DNSCase cases[] = {
        {"shorter than a header", Buffer(11, 0), std::nullopt},
        {"bare header", header, std::nullopt},
        {"root name", with({0, 0, 1, 0, 1}), 17},
        {"one label", with({1, 'a', 0, 0, 1, 0, 1}), 19},
        {"two labels then more records", with({1, 'a', 2, 'b', 'c', 0, 0, 1, 0, 1, 0xFF, 0xFF}), 22},
        {"label of 63 bytes", question(nameOf(1, 63)), 12 + 65 + 4},
        {"label of 64 bytes", question(nameOf(1, 64)), std::nullopt},
        {"label length 0xBF", question(nameOf(1, 0xBF)), std::nullopt},
        {"name of 255 bytes", question(longest), 12 + 255 + 4},
        {"name of 257 bytes", question(tooLong), std::nullopt},
        {"ends in a compression pointer", with({1, 'a', 0xC0, 0x0C, 0, 1, 0, 1}), std::nullopt},
        {"pointer first", with({0xC0, 0x0C, 0, 1, 0, 1}), std::nullopt},
        {"name runs past the end", with({5, 'a', 'b'}), std::nullopt},
        {"type and class cut off", with({1, 'a', 0, 0, 1, 0}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dnsQuestionEnd(c.message), c.questionEnd);
    }
}

struct AnswerCase
{
    const char* name;
    Buffer packet;
    PacketAnswer::Action action;
    // Left empty for drops, relays and the TCP reset, where it is not compared.
    Buffer message; // the reply's DNS message, for UDP replies
};

std::vector<AnswerCase> answerCases()
{
    const Buffer plain = dnsQuery(0xBEEF, "chat.example.com");
    const Buffer withOpt = dnsQuery(0x0102, "chat.example.com", true);
    // The first question ends at 12 + 11 + 4 = 27. The second is appended without its header and
    // the count raised to 2; the reply must keep 27 bytes and a count of 1.
    const Buffer twoQuestions = [] {
        Buffer m = dnsQuery(7, "a.example");
        const Buffer second = dnsQuery(7, "b.example");
        m.insert(m.end(), second.begin() + 12, second.end());
        put16(m, 4, 2);
        return m;
    }();
    const Buffer pointer = [] {
        Buffer m = dnsQuery(9, "");
        m.resize(12);
        // The label "www" followed by a pointer to offset 12, where this same name starts. A
        // pointer in the question is not followed, so only the header is returned.
        m.insert(m.end(), {3, 'w', 'w', 'w', 0xC0, 0x0C, 0, 1, 0, 1, 0xEE});
        return m;
    }();
    const Buffer runsPast = [] {
        Buffer m = dnsQuery(11, "");
        m.resize(12);
        // Announces 20 bytes but has only three, so reading the label would leave the message.
        m.insert(m.end(), {20, 'a', 'b', 'c'});
        return m;
    }();
    const Buffer longLabel = [] {
        Buffer m = dnsQuery(10, "");
        m.resize(12);
        const Buffer name = nameOf(1, 64);
        m.insert(m.end(), name.begin(), name.end());
        m.insert(m.end(), {0, 1, 0, 1});
        return m;
    }();
    const Buffer noQuestion = [] {
        Buffer m = dnsQuery(12, "x", true);
        // The question and additional record are still there, but a count of zero means the reply
        // must not include them.
        put16(m, 4, 0);
        return m;
    }();
    // A header that claims one question and then ends. With IPv4 and UDP headers it makes 20 + 8 +
    // 12 = 40 bytes, the smallest packet that is answered; for IPv6 the same sum is 60.
    const Buffer bareHeader = Buffer {0xAA, 0xBB, 0x01, 0x20, 0, 1, 0, 0, 0, 0, 0, 0};
    const auto udp4
        = [](const Buffer& m, unsigned port = 53) { return udpPacket(kClient4, kTunnelDNS4, 40000, port, m); };
    const auto udp6 = [](const Buffer& m) { return udpPacket(kClient6, kTunnelDNS6, 40001, 53, m); };

    using A = PacketAnswer::Action;
    // The destination decides first: UDP to the tunnel's DNS address gets NXDOMAIN on any port,
    // while a bootstrap address gets a reset for TCP and the relay for UDP port 53. The source can
    // overrule that, because a reply goes back to it: a packet from the tunnel's own or a
    // bootstrap address is dropped. Where 11 bytes are subtracted, that is the size of the
    // additional record cut from the end.
    return {
        {"40-byte IPv4 query: bare header", udp4(bareHeader), A::reply, nxdomain(bareHeader, 12, 0)},
        {"39-byte IPv4 packet", udp4(prefix(bareHeader, 11)), A::drop, {}},
        {"plain query keeps its question", udp4(plain), A::reply, nxdomain(plain, plain.size(), 1)},
        {"additional record is cut", udp4(withOpt), A::reply, nxdomain(withOpt, withOpt.size() - 11, 1)},
        {"second question is cut and counted out", udp4(twoQuestions), A::reply, nxdomain(twoQuestions, 27, 1)},
        {"name ending in a pointer: the header alone", udp4(pointer), A::reply, nxdomain(pointer, 12, 0)},
        {"name running past the end: the header alone", udp4(runsPast), A::reply, nxdomain(runsPast, 12, 0)},
        {"label of 64 bytes: the header alone", udp4(longLabel), A::reply, nxdomain(longLabel, 12, 0)},
        {"no question keeps the header only", udp4(noQuestion), A::reply, nxdomain(noQuestion, 12, 0)},
        {"any UDP port is answered", udp4(plain, 9999), A::reply, nxdomain(plain, plain.size(), 1)},
        {"IPv6 query", udp6(withOpt), A::reply, nxdomain(withOpt, withOpt.size() - 11, 1)},
        {"59-byte IPv6 packet", udp6(Buffer(11, 0)), A::drop, {}},
        {"IPv4 header options", withByte(udp4(plain), 0, 0x46), A::drop, {}},
        {"IPv4 more fragments", withByte(udp4(plain), 6, 0x20), A::drop, {}},
        {"IPv4 fragment offset", withByte(withByte(udp4(plain), 6, 0), 7, 0x10), A::drop, {}},
        {"TCP to the tunnel", tcpPacket(kClient4, kTunnelDNS4, 40000, 53, {.flags = 0x02}), A::drop, {}},
        {"ICMP to the tunnel", ipPacket(kClient4, kTunnelDNS4, 1, Buffer(16, 8)), A::drop, {}},
        {"TCP over IPv6 to the tunnel", tcpPacket(kClient6, kTunnelDNS6, 40000, 53, {.flags = 0x02}), A::drop, {}},
        {"empty packet", {}, A::drop, {}},
        {"IP version 5", withByte(udp4(plain), 0, 0x55), A::drop, {}},
        {"TCP to a bootstrap address is reset", tcpPacket(kClient4, kBootstrapB, 40000, 443, {.flags = 0x02}), A::reply,
            {}},
        {"UDP to a bootstrap address port 53 is relayed", udpPacket(kClient6, kBootstrap6, 40000, 53, plain), A::relay,
            {}},
        {"UDP to a bootstrap address port 853", udpPacket(kClient4, kBootstrapA, 40000, 853, plain), A::drop, {}},
        {"ICMP to a bootstrap address", ipPacket(kClient4, kBootstrapA, 1, Buffer(16, 8)), A::drop, {}},
        {"fragment to a bootstrap address", withByte(udpPacket(kClient4, kBootstrapA, 1, 53, plain), 6, 0x20), A::drop,
            {}},
        {"truncated header to a bootstrap address", prefix(udp4(plain), 22), A::drop, {}},
        // Answers that would come straight back into the tunnel.
        {"from the DNS address to itself", udpPacket(kTunnelDNS4, kTunnelDNS4, 53, 53, plain), A::drop, {}},
        {"from the IPv6 DNS address to itself", udpPacket(kTunnelDNS6, kTunnelDNS6, 53, 53, plain), A::drop, {}},
        {"from the DNS address elsewhere", udpPacket(kTunnelDNS4, v4(198, 18, 0, 9), 53, 53, plain), A::drop, {}},
        {"from a bootstrap address", udpPacket(kBootstrapA, kTunnelDNS4, 53, 53, plain), A::drop, {}},
        {"from an IPv6 bootstrap address", udpPacket(kBootstrap6, kTunnelDNS6, 53, 53, plain), A::drop, {}},
        {"to its own source", udpPacket(v4(10, 1, 2, 3), v4(10, 1, 2, 3), 53, 53, plain), A::drop, {}},
        {"DNS from the DNS address to a bootstrap address", udpPacket(kTunnelDNS4, kBootstrapA, 53, 53, plain), A::drop,
            {}},
        {"TCP from the DNS address to a bootstrap address",
            tcpPacket(kTunnelDNS6, kBootstrap6, 40000, 443, {.flags = 0x02}), A::drop, {}},
        {"a client on another network is answered", udpPacket(v4(10, 1, 2, 3), kTunnelDNS4, 40000, 53, plain), A::reply,
            nxdomain(plain, plain.size(), 1)},
    };
}

TEST(AnswerPacket, Table)
{
    for (const auto& c : answerCases()) {
        SCOPED_TRACE(c.name);
        const auto answer = answerPacket(c.packet);
        // Stops the whole table at the first wrong action, as the reply could not be compared
        // sensibly after that.
        ASSERT_EQ(answer.action, c.action);
        // Protocol 17 is UDP, at byte 9 of an IPv4 header and byte 6 of an IPv6 one. The action is
        // tested first so that the empty packet, which is dropped, is never indexed; the TCP reset
        // has no DNS message to compare.
        if (c.action == PacketAnswer::Action::reply && (c.packet[9] == 17 || c.packet[6] == 17))
            expectUDPReplyTo(c.packet, answer.reply, c.message);
        if (c.action != PacketAnswer::Action::reply) {
            EXPECT_TRUE(answer.reply.empty());
        }
    }
}

TEST(UDPReply, PayloadLimits)
{
    const auto query4 = udpPacket(kClient4, kBootstrapA, 40000, 53, dnsQuery(1, "a"));
    const auto query6 = udpPacket(kClient6, kBootstrap6, 40000, 53, dnsQuery(1, "a"));
    struct Case
    {
        const char* name;
        // Refers to the two queries above, which outlive the table.
        const Buffer& query;
        std::size_t payload;
        bool built;
    };
    // The length fields have 16 bits. The IPv4 one covers both headers, which leaves 65535 - 28 =
    // 65507 bytes; the IPv6 one covers only the UDP header and payload, which leaves 65527. One
    // byte more would wrap the field to 0, so no reply is built.
    const Case cases[] = {
        {"largest IPv4 payload", query4, 65535 - 28, true},
        {"IPv4 payload one too long", query4, 65535 - 27, false},
        {"largest IPv6 payload", query6, 65535 - 8, true},
        {"IPv6 payload one too long", query6, 65535 - 7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Buffer payload(c.payload, 0x5A);
        const auto reply = makeUDPReply(c.query, payload);
        ASSERT_EQ(reply.has_value(), c.built);
        if (reply)
            expectUDPReplyTo(c.query, *reply, payload);
    }
    // One byte short of the 28 that the IPv4 and UDP headers need, so there are no complete ends
    // to swap.
    EXPECT_FALSE(makeUDPReply(prefix(query4, 27), Buffer(4)).has_value());
}

TEST(NXDomainResponse, NeedsRoomAndAHeader)
{
    const auto query = dnsQuery(1, "a.b");
    // The reply to a plain query is as long as the query, so a buffer one byte smaller must be
    // refused with 0 and not filled in part.
    Buffer small(query.size() - 1);
    EXPECT_EQ(makeNXDomainResponse(query, small), 0u);
    Buffer room(16);
    // Here the room would be enough for a header, but the query is a byte short of having one.
    EXPECT_EQ(makeNXDomainResponse(Buffer(11, 0), room), 0u);
}

} // namespace
} // namespace vantrel
