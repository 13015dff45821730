#include "platform/crash_reports/thread_stack_sampler.h"

#include <QMutex>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <memory>

#include <execinfo.h>
#include <semaphore.h>

namespace vantrel {

namespace {

constexpr int kMaxFrames = 64;
// The handler's own frame and the kernel's signal trampoline come before the interrupted code.
constexpr int kHandlerFrames = 2;

enum State : int { idle, requested, writing, done };

std::atomic<int> g_state {idle};
void* g_frames[kMaxFrames];
int g_frameCount = 0;
sem_t g_written;

// A real-time signal that nothing else in the process uses; glibc keeps the first ones below SIGRTMIN.
int sampleSignal()
{
    return SIGRTMIN + 4;
}

void onSampleSignal(int)
{
    const int savedErrno = errno;
    int expected = requested;
    // A request the sampler has given up on is not answered.
    if (g_state.compare_exchange_strong(expected, writing)) {
        g_frameCount = ::backtrace(g_frames, kMaxFrames);
        g_state.store(done);
        ::sem_post(&g_written);
    }
    errno = savedErrno;
}

// The handler, the semaphore and a warmed-up unwinder, once per process: the first backtrace() loads the
// unwinder, which must not happen inside the handler.
bool installHandler()
{
    static const bool installed = [] {
        if (::sem_init(&g_written, 0, 0) != 0)
            return false;
        void* warmUp[1];
        ::backtrace(warmUp, 1);
        struct sigaction action
        {
        };
        action.sa_handler = onSampleSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        return ::sigaction(sampleSignal(), &action, nullptr) == 0;
    }();
    return installed;
}

timespec deadlineAfter(std::chrono::milliseconds timeout)
{
    timespec deadline {};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    const auto total = std::chrono::seconds(deadline.tv_sec) + std::chrono::nanoseconds(deadline.tv_nsec) + timeout;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(total);
    deadline.tv_sec = static_cast<time_t>(seconds.count());
    deadline.tv_nsec = static_cast<long>((total - seconds).count());
    return deadline;
}

// Waits for the handler's answer until `deadline`; answers false when the handler never started.
bool awaitAnswer(const timespec& deadline)
{
    while (::sem_clockwait(&g_written, CLOCK_MONOTONIC, &deadline) != 0) {
        if (errno == EINTR)
            continue;
        int expected = requested;
        if (g_state.compare_exchange_strong(expected, idle))
            return false;
        // The handler is running already: it finishes without waiting for anything.
        while (::sem_wait(&g_written) != 0) { }
        return true;
    }
    return true;
}

} // namespace

ThreadStackSampler::ThreadStackSampler()
    : m_thread(::pthread_self())
{
    installHandler();
}

QStringList ThreadStackSampler::sample(std::chrono::milliseconds timeout) const
{
    static QMutex oneAtATime;
    const QMutexLocker lock(&oneAtATime);
    if (!installHandler())
        return {};
    g_state.store(requested);
    if (::pthread_kill(m_thread, sampleSignal()) != 0) {
        g_state.store(idle);
        return {};
    }
    if (!awaitAnswer(deadlineAfter(timeout)))
        return {};
    QStringList frames;
    if (g_frameCount > kHandlerFrames) {
        const std::unique_ptr<char*, decltype(&std::free)> symbols(
            ::backtrace_symbols(g_frames + kHandlerFrames, g_frameCount - kHandlerFrames), &std::free);
        for (int i = 0; symbols && i < g_frameCount - kHandlerFrames; ++i)
            frames.append(QString::fromLocal8Bit(symbols.get()[i]));
    }
    g_state.store(idle);
    return frames;
}

} // namespace vantrel
