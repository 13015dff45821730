/*
 * Carries a signal out of its handler through a pipe: the handler writes one byte, the notifier
 * wakes the event loop, and the callback runs there as ordinary code. The pipe and the notifier
 * are global because a signal handler receives no context.
 */
#include "platform/process/termination_signals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace vantrel {

namespace {

int g_signalPipe[2] = {-1, -1};
QSocketNotifier* g_notifier = nullptr;

void onSignalNumber(int)
{
    const char byte = 1;
    // Only async-signal-safe calls here; a full pipe already carries a wake-up.
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

bool watchTerminationSignals(std::function<void()> onSignal)
{
    // An open pipe means an earlier call got this far, so a second one is refused. Non-blocking
    // ends keep the handler from hanging on a full pipe and let the drain loop finish.
    if (g_signalPipe[0] >= 0 || ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    g_notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(g_notifier, &QSocketNotifier::activated, g_notifier, [onSignal = std::move(onSignal)] {
        char buffer[16];
        // Emptied first, so several signals that arrived together make one call.
        while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) { }
        onSignal();
    });
    struct sigaction action
    {
    };
    action.sa_handler = onSignalNumber;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

} // namespace vantrel
