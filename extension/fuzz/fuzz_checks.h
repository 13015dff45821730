/*
 * Compares a reply with the packet it answers and ends the process at the first mismatch. The UDP
 * and reset checks start with requireReplyTo, whose length checks must come first because the byte
 * helpers index without bounds checks. The DNS check takes bare messages, with the IP and UDP
 * headers already cut off.
 */
#pragma once

// Invariants of the answering path, checked inside the fuzz targets. A broken one aborts the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace vantrel::fuzz {

using Bytes = std::span<const std::uint8_t>;

inline void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

inline unsigned word(Bytes b, std::size_t at)
{
    return unsigned {b[at]} << 8 | b[at + 1];
}

inline bool same(Bytes a, std::size_t aAt, Bytes b, std::size_t bAt, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (a[aAt + i] != b[bAt + i])
            return false;
    }
    return true;
}

// One's-complement sum, written apart from the codec's own.
inline unsigned onesSum(const std::vector<std::uint8_t>& bytes)
{
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        sum += (i & 1) ? bytes[i] : std::uint64_t {bytes[i]} << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<unsigned>(sum);
}

inline bool ipv4HeaderValid(Bytes packet)
{
    // The stored checksum is the complement of the sum of the other words, so adding it in gives
    // all ones when the header is intact.
    return onesSum({packet.begin(), packet.begin() + 20}) == 0xFFFF;
}

inline bool transportChecksumValid(Bytes packet)
{
    const bool v6 = (packet[0] >> 4) == 6;
    const std::size_t h = v6 ? 40 : 20;
    // Source and destination lie side by side, so one range takes both: bytes 8 to 39 in IPv6, 12
    // to 19 in IPv4. With the six bytes added next the pseudo-header has an even length, 38 or 14,
    // so the segment's words stay aligned.
    std::vector<std::uint8_t> pseudo(packet.begin() + (v6 ? 8 : 12), packet.begin() + h);
    const auto length = packet.size() - h;
    pseudo.insert(pseudo.end(),
        {0, 0, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0,
            v6 ? packet[6] : packet[9]});
    pseudo.insert(pseudo.end(), packet.begin() + h, packet.end());
    return onesSum(pseudo) == 0xFFFF;
}

// A reply goes back the way the query came: addresses and ports swapped, no fragment fields.
inline void requireReplyTo(Bytes query, Bytes reply)
{
    const bool v6 = (query[0] >> 4) == 6;
    const std::size_t h = v6 ? 40 : 20;
    const std::size_t a = v6 ? 16 : 4;
    const std::size_t source = v6 ? 8 : 12;
    require(reply.size() <= query.size(), "reply no longer than the query");
    // Must hold before the reads from h on, which go up to h + 7 in requireUDPReply.
    require(reply.size() >= h + 8, "reply holds its headers");
    require(
        same(reply, source, query, source + a, a) && same(reply, source + a, query, source, a), "addresses swapped");
    require(word(reply, h) == word(query, h + 2) && word(reply, h + 2) == word(query, h), "ports swapped");
    if (v6) {
        require(word(reply, 4) == reply.size() - 40, "IPv6 payload length");
    } else {
        require(reply[0] == 0x45 && word(reply, 2) == reply.size(), "IPv4 total length");
        require(word(reply, 6) == 0, "no fragment fields");
        require(ipv4HeaderValid(reply), "IPv4 header checksum");
    }
}

inline void requireUDPReply(Bytes query, Bytes reply)
{
    requireReplyTo(query, reply);
    const bool v6 = (query[0] >> 4) == 6;
    const std::size_t h = v6 ? 40 : 20;
    require(word(reply, h + 4) == reply.size() - h, "UDP length");
    // Over IPv4 a UDP checksum of zero means that none was computed; IPv6 does not allow that by
    // default, so there it must be present and right.
    if (v6)
        require(word(reply, h + 6) != 0 && transportChecksumValid(reply), "UDP checksum over IPv6");
    else
        require(word(reply, h + 6) == 0, "no UDP checksum over IPv4");
}

inline void requireNXDomain(Bytes query, Bytes reply)
{
    require(reply.size() >= 12 && reply.size() <= query.size(), "NXDOMAIN length");
    require(reply[0] == query[0] && reply[1] == query[1], "ID kept");
    require(reply[2] == 0x81 && (reply[3] & 0x0F) == 3 && reply[3] == 0x83, "response code 3");
    require(word(reply, 4) <= 1 && word(reply, 6) == 0 && word(reply, 8) == 0 && word(reply, 10) == 0, "counts");
    // 12 header bytes, at least one for the name's closing zero, and 4 for type and class make 17.
    require(word(reply, 4) == 0 || reply.size() >= 17, "a counted question is there");
}

inline void requireReset(Bytes segment, Bytes reset)
{
    requireReplyTo(segment, reset);
    const bool v6 = (segment[0] >> 4) == 6;
    const std::size_t h = v6 ? 40 : 20;
    // requireReplyTo has shown the reply to be no longer than the segment, so this length also
    // puts the segment's flags at h + 13 in bounds.
    require(reset.size() == h + 20, "reset length");
    require((reset[h + 13] & 0x04) != 0 && reset[h + 12] == 0x50, "RST without options");
    require((segment[h + 13] & 0x04) == 0, "a reset is never answered");
    require(transportChecksumValid(reset), "TCP checksum");
}

} // namespace vantrel::fuzz
