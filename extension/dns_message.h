#pragma once

#include "extension/packet_codec.h"

namespace vantrel {

// The offset where the message's first question ends (name, type and class), or nothing when the message
// is shorter than a header or the question runs past its end. Names are walked, never decoded.
std::optional<std::size_t> dnsQuestionEnd(Bytes message);

// Writes into `reply` (at least as long as `query`) the name-does-not-exist answer to `query`: the header
// with the query's ID, flags 0x81 0x83, and the first question when one can be found. The question count
// is the number of questions kept. Answers the reply's length; 0 when `query` is shorter than a header.
std::size_t makeNXDomainResponse(Bytes query, std::span<std::uint8_t> reply);

} // namespace vantrel
