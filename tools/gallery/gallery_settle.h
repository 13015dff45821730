#pragma once

#include <functional>

class QWidget;

namespace vantrel::gallery {

// Runs the events of a view just shown until `ready` holds (or at once without it), for at most ten seconds;
// answers whether it holds.
bool settle(const std::function<bool()>& ready);

// Brings `host` to the moment the views' clock was just moved to. Animations learn of the move at their next
// frame tick, due within a frame interval of real time: this waits past it, then places every layout those
// frames changed, deepest first, as each level would otherwise wait for a posted event of its own.
void settleAfterClockMove(QWidget& host);

} // namespace vantrel::gallery
