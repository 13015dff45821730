#pragma once

#include <functional>

namespace vantrel {

// Turns SIGTERM and SIGINT into a call of `onSignal` on the calling thread's event loop, so that the
// program can take down what it set up before it exits. Call once, from the main thread.
bool watchTerminationSignals(std::function<void()> onSignal);

} // namespace vantrel
