#pragma once

#include <chrono>

namespace vantrel {

// The factor by which the periodic intervals and long waits of both programs shrink, read once from
// VANTREL_INTERVAL_SCALE: a number above 0 and at most 1, so that a soak run fits hours of use into minutes.
// Unset, unreadable or out of range: 1. Time-outs of single calls keep their values.
double intervalScale();

// `interval` times `intervalScale()`, at least one millisecond.
std::chrono::milliseconds scaledInterval(std::chrono::milliseconds interval);

} // namespace vantrel
