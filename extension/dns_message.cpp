#include "extension/dns_message.h"

#include <algorithm>

namespace vantrel {

namespace {

constexpr std::size_t kMaxLabelLength = 63;
// The name on the wire: its length bytes, its labels and the final zero.
constexpr std::size_t kMaxNameLength = 255;

} // namespace

std::optional<std::size_t> dnsQuestionEnd(Bytes message)
{
    if (message.size() < kDNSHeaderLength)
        return std::nullopt;
    std::size_t position = kDNSHeaderLength;
    while (true) {
        if (position >= message.size() || position - kDNSHeaderLength >= kMaxNameLength)
            return std::nullopt;
        const std::size_t length = message[position];
        if (length == 0)
            break;
        // A first question has no earlier name to point at, and 0x40-0xBF are no label lengths.
        if (length > kMaxLabelLength)
            return std::nullopt;
        position += length + 1;
    }
    const std::size_t end = position + 5; // the zero byte, type and class
    if (end > message.size())
        return std::nullopt;
    return end;
}

std::size_t makeNXDomainResponse(Bytes query, std::span<std::uint8_t> reply)
{
    if (query.size() < kDNSHeaderLength || reply.size() < query.size())
        return 0;
    // A question that is not well-formed is not echoed: the header goes back alone.
    std::size_t length = kDNSHeaderLength;
    std::uint16_t questions = 0;
    if (readUInt16BE(query, 4) != 0) {
        if (const auto end = dnsQuestionEnd(query)) {
            length = *end;
            questions = 1;
        }
    }
    std::copy_n(query.begin(), length, reply.begin());
    reply[2] = 0x81;
    reply[3] = 0x83;
    writeUInt16BE(reply, 4, questions);
    std::fill_n(reply.begin() + 6, 6, 0);
    return length;
}

} // namespace vantrel
