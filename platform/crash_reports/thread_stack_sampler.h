#pragma once

#include <QStringList>

#include <chrono>

#include <pthread.h>

namespace vantrel {

// Takes the stack of one thread of this process from another thread. The thread is sent a signal whose
// handler records its return addresses; a thread that cannot run the handler in time (stopped in the
// kernel, the signal blocked) yields no stack.
class ThreadStackSampler final
{
public:
    // Samples the thread that makes the sampler, which must outlive it.
    ThreadStackSampler();

    // The frames as backtrace_symbols prints them, from the one the thread was running outwards; empty
    // when the thread did not answer within `timeout`. One sample at a time in the process.
    QStringList sample(std::chrono::milliseconds timeout) const;

private:
    pthread_t m_thread;
};

} // namespace vantrel
