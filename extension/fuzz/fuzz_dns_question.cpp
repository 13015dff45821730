// Question parsing and the NXDOMAIN message built from it.
#include "extension/dns_message.h"
#include "extension/fuzz/fuzz_checks.h"

#include <vector>

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Bytes query(data, size);
    const auto end = dnsQuestionEnd(query);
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
    fuzz::require(fuzz::same(reply, 12, query, 12, length - 12), "question copied byte for byte");
    return 0;
}
