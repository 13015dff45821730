/*
 * Builds raw IPv4, IPv6, UDP, TCP and DNS messages byte by byte in network order. A payload such
 * as the one from dnsQuery goes into udpPacket, which adds its header and hands the result to
 * ipPacket, as tcpPacket does with its segment. The length of the source address picks the IP
 * version there. Transport checksums are left at zero; the validity functions work on finished
 * packets and share onesSum with the code that fills in the IPv4 header checksum.
 */
#pragma once

// Hand-built packets and a checksum checker of the tests' own, independent of the codec.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vantrel::test {

using Buffer = std::vector<std::uint8_t>;

// Overwrites two bytes in place, high byte first; the buffer must already reach at + 1, as nothing
// is resized or bounds-checked. Bits of v above the low 16 are dropped.
inline void put16(Buffer& b, std::size_t at, unsigned v)
{
    b[at] = static_cast<std::uint8_t>(v >> 8);
    b[at + 1] = static_cast<std::uint8_t>(v);
}

inline void put32(Buffer& b, std::size_t at, std::uint32_t v)
{
    put16(b, at, v >> 16);
    put16(b, at + 2, v & 0xFFFF);
}

inline unsigned get16(const Buffer& b, std::size_t at)
{
    return unsigned {b.at(at)} << 8 | b.at(at + 1);
}

inline std::uint32_t get32(const Buffer& b, std::size_t at)
{
    return std::uint32_t {get16(b, at)} << 16 | get16(b, at + 2);
}

inline Buffer prefix(const Buffer& b, std::size_t length)
{
    return Buffer(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(length));
}

// One's-complement sum of 16-bit words, carried in 64 bits and folded at the end.
inline unsigned onesSum(const Buffer& bytes)
{
    std::uint64_t sum = 0;
    // Bytes at even offsets are the high halves, so an odd last byte counts as if a zero followed
    // it.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        sum += (i % 2 == 0) ? std::uint64_t {bytes[i]} << 8 : bytes[i];
    // One fold can carry again: 0x1FFFF becomes 0x10000, and the second round gives 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<unsigned>(sum);
}

// A header or segment with its checksum in place sums to all ones.
inline bool ipv4HeaderChecksumValid(const Buffer& packet)
{
    return onesSum(Buffer(packet.begin(), packet.begin() + 20)) == 0xFFFF;
}

// The transport checksum over the pseudo-header of either IP version.
inline bool transportChecksumValid(const Buffer& packet)
{
    const bool v6 = (packet[0] >> 4) == 6;
    const std::size_t h = v6 ? 40 : 20;
    const std::size_t addressAt = v6 ? 8 : 12;
    const std::size_t addressBytes = v6 ? 32 : 8;
    Buffer pseudo(packet.begin() + addressAt, packet.begin() + addressAt + addressBytes);
    // Both versions get IPv6's four-byte length and three zeros. For IPv4 the sum is the same as
    // with its own shorter layout, since the extra bytes are zero and word order does not change a
    // one's-complement sum.
    const auto length = packet.size() - h;
    for (int shift : {24, 16, 8, 0})
        pseudo.push_back(static_cast<std::uint8_t>(length >> shift));
    pseudo.insert(pseudo.end(), {0, 0, 0, v6 ? packet[6] : packet[9]});
    pseudo.insert(pseudo.end(), packet.begin() + h, packet.end());
    return onesSum(pseudo) == 0xFFFF;
}

struct Address
{
    Buffer bytes;
};

inline Address v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    return {{a, b, c, d}};
}

// 16 bytes from eight groups.
inline Address v6(std::initializer_list<unsigned> groups)
{
    Address address {Buffer(16)};
    std::size_t i = 0;
    for (unsigned g : groups)
        put16(address.bytes, 2 * i++, g);
    return address;
}

inline const Address kClient4 = v4(198, 18, 0, 2);
inline const Address kTunnelDNS4 = v4(198, 18, 0, 1);
inline const Address kClient6 = v6({0xfd56, 0x616e, 0x7472, 0x656c, 0, 0, 0, 2});
inline const Address kTunnelDNS6 = v6({0xfd56, 0x616e, 0x7472, 0x656c, 0, 0, 0, 1});

// An IP packet around `transport`: IPv4 with a valid header checksum, or IPv6.
inline Buffer ipPacket(
    const Address& source, const Address& destination, std::uint8_t protocol, const Buffer& transport)
{
    Buffer p;
    // Source and destination must be of the same version, because the source alone is looked at.
    if (source.bytes.size() == 4) {
        p.assign(20, 0);
        p[0] = 0x45;
        put16(p, 2, static_cast<unsigned>(20 + transport.size()));
        put16(p, 4, 0x1234);
        put16(p, 6, 0x4000); // don't fragment
        p[8] = 61;
        p[9] = protocol;
        std::copy(source.bytes.begin(), source.bytes.end(), p.begin() + 12);
        std::copy(destination.bytes.begin(), destination.bytes.end(), p.begin() + 16);
        // Must come last: the sum covers the finished header with these two bytes still zero, and
        // the complement makes the whole add up to 0xFFFF.
        put16(p, 10, 0xFFFF - onesSum(p));
    } else {
        p.assign(40, 0);
        put32(p, 0, 0x6000'0000 | 0x12345); // flow label
        put16(p, 4, static_cast<unsigned>(transport.size()));
        p[6] = protocol;
        p[7] = 61;
        std::copy(source.bytes.begin(), source.bytes.end(), p.begin() + 8);
        std::copy(destination.bytes.begin(), destination.bytes.end(), p.begin() + 24);
    }
    p.insert(p.end(), transport.begin(), transport.end());
    return p;
}

inline Buffer udpPacket(const Address& source, const Address& destination, unsigned sourcePort,
    unsigned destinationPort, const Buffer& payload)
{
    Buffer udp(8);
    put16(udp, 0, sourcePort);
    put16(udp, 2, destinationPort);
    put16(udp, 4, static_cast<unsigned>(8 + payload.size()));
    udp.insert(udp.end(), payload.begin(), payload.end());
    return ipPacket(source, destination, 17, udp);
}

struct TCPSegment
{
    std::uint32_t sequence = 0;
    std::uint32_t acknowledgement = 0;
    std::uint8_t flags = 0;
    std::size_t payloadLength = 0;
    // The high four bits count 32-bit words, so 0x50 is 20 bytes. It is not derived from
    // optionBytes: 12 bytes of options need 0x80 set by hand.
    std::uint8_t dataOffset = 0x50;
    std::size_t optionBytes = 0;
};

inline Buffer tcpPacket(const Address& source, const Address& destination, unsigned sourcePort,
    unsigned destinationPort, const TCPSegment& s)
{
    Buffer tcp(20 + s.optionBytes + s.payloadLength, 0xAB);
    put16(tcp, 0, sourcePort);
    put16(tcp, 2, destinationPort);
    put32(tcp, 4, s.sequence);
    put32(tcp, 8, s.acknowledgement);
    tcp[12] = s.dataOffset;
    tcp[13] = s.flags;
    put16(tcp, 14, 1024);
    put16(tcp, 16, 0);
    put16(tcp, 18, 0);
    return ipPacket(source, destination, 6, tcp);
}

// A DNS query for `name` (dotted) of type A, optionally with an EDNS option record.
inline Buffer dnsQuery(std::uint16_t id, const std::string& name, bool withOptRecord = false, unsigned questions = 1)
{
    Buffer m(12, 0);
    put16(m, 0, id);
    m[2] = 0x01; // recursion desired
    // Sets the count field alone; one question is encoded whatever the number, so a test can make
    // the two disagree.
    put16(m, 4, questions);
    put16(m, 10, withOptRecord ? 1 : 0);
    std::size_t start = 0;
    while (start <= name.size()) {
        auto dot = name.find('.', start);
        if (dot == std::string::npos)
            dot = name.size();
        // Each label is preceded by its length: "a.bc" gives 1 a 2 b c, and the closing zero
        // follows after the loop. The name is given without a trailing dot.
        m.push_back(static_cast<std::uint8_t>(dot - start));
        m.insert(m.end(), name.begin() + static_cast<std::ptrdiff_t>(start),
            name.begin() + static_cast<std::ptrdiff_t>(dot));
        start = dot + 1;
    }
    m.insert(m.end(), {0, 0, 1, 0, 1}); // root, type A, class IN
    if (withOptRecord)
        m.insert(m.end(), {0, 0, 41, 0x10, 0, 0, 0, 0, 0, 0, 0});
    return m;
}

} // namespace vantrel::test
