#pragma once

#include "extension/packet_codec.h"

namespace vantrel {

// The offset where the message's first question ends (name, type and class), or nothing when the message
// is shorter than a header or the question is not well-formed: a compression pointer or a label above 63
// bytes in its name, a name above 255 bytes, or a question that runs past the message. Names are walked,
// never decoded.
std::optional<std::size_t> dnsQuestionEnd(Bytes message);

// Writes into `reply` (at least as long as `query`) the name-does-not-exist answer to `query`: the header
// with the query's ID, flags 0x81 0x83, and the first question when it is well-formed; otherwise the header
// alone. The question count is the number of questions kept. Answers the reply's length; 0 when `query` is
// shorter than a header.
std::size_t makeNXDomainResponse(Bytes query, std::span<std::uint8_t> reply);

} // namespace vantrel
