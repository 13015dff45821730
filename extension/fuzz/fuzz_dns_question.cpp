// Question parsing and the NXDOMAIN message built from it.
#include "extension/dns_message.h"
#include "extension/fuzz/fuzz_checks.h"

#include <vector>

using namespace vantrel;

namespace {

// Whether the first question is well-formed, walked apart from the codec: labels of 1-63 bytes up to a
// zero byte, a name of at most 255 bytes, and type and class inside the message.
bool wellFormedQuestion(Bytes message)
{
    std::size_t at = 12;
    while (at < message.size() && message[at] != 0) {
        if (message[at] > 63)
            return false;
        at += message[at] + 1u;
    }
    return at < message.size() && at - 12 + 1 <= 255 && at + 5 <= message.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Bytes query(data, size);
    const auto end = dnsQuestionEnd(query);
    if (size >= 12)
        fuzz::require(end.has_value() == wellFormedQuestion(query), "only a well-formed question has an end");
    if (end)
        fuzz::require(*end >= 17 && *end <= size, "question end inside the message");
    std::vector<std::uint8_t> reply(size);
    const auto length = makeNXDomainResponse(query, reply);
    if (size < 12) {
        fuzz::require(length == 0, "no answer without a header");
        return 0;
    }
    reply.resize(length);
    fuzz::requireNXDomain(query, reply);
    if (end && fuzz::word(query, 4) > 0)
        fuzz::require(length == *end && fuzz::word(reply, 4) == 1, "cut after the first question");
    else
        fuzz::require(length == 12 && fuzz::word(reply, 4) == 0, "the header alone, without a question");
    fuzz::require(fuzz::same(reply, 12, query, 12, length - 12), "question copied byte for byte");
    return 0;
}
