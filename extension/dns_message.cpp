#include "extension/dns_message.h"

#include <algorithm>

namespace vantrel {

std::optional<std::size_t> dnsQuestionEnd(Bytes message)
{
    if (message.size() < kDNSHeaderLength)
        return std::nullopt;
    std::size_t position = kDNSHeaderLength;
    std::size_t end = 0;
    while (true) {
        if (position >= message.size())
            return std::nullopt;
        const auto length = message[position];
        if (length == 0) {
            end = position + 5; // the zero byte, type and class
            break;
        }
        if (length >= 0xC0) {
            end = position + 6; // the pointer, type and class
            break;
        }
        position += length + 1u;
    }
    if (end > message.size())
        return std::nullopt;
    return end;
}

std::size_t makeNXDomainResponse(Bytes query, std::span<std::uint8_t> reply)
{
    if (query.size() < kDNSHeaderLength || reply.size() < query.size())
        return 0;
    std::size_t length = query.size();
    std::uint16_t questions = 0;
    if (readUInt16BE(query, 4) == 0) {
        length = kDNSHeaderLength;
    } else if (const auto end = dnsQuestionEnd(query)) {
        length = *end;
        questions = 1;
    }
    std::copy_n(query.begin(), length, reply.begin());
    reply[2] = 0x81;
    reply[3] = 0x83;
    writeUInt16BE(reply, 4, questions);
    std::fill_n(reply.begin() + 6, 6, 0);
    return length;
}

} // namespace vantrel
