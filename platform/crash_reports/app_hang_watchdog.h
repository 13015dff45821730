#pragma once

#include "platform/power/sleep_clock.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace vantrel {

// Notices when the event loop of the thread that makes the watchdog has not run for `threshold` of awake
// time. A thread of its own posts a ping to that loop and looks four times per threshold whether it was
// answered; a ping left unanswered that long is reported once, through `onHang` on the watchdog's thread.
// A stall during which the machine slept is not reported: its time is counted again from the wake.
class AppHangWatchdog final
{
public:
    using Report = std::function<void()>;

    AppHangWatchdog(std::chrono::milliseconds threshold, const SleepClock& clock, Report onHang);
    // Stops the thread; on the watched thread, like any destruction of the watchdog.
    ~AppHangWatchdog();
    AppHangWatchdog(const AppHangWatchdog&) = delete;
    AppHangWatchdog& operator=(const AppHangWatchdog&) = delete;

    // Starts the watchdog's thread. Watching ends for good once the application is about to quit, since
    // the loop is meant to stop then.
    void start();
    void stop();

    // One look, as the thread makes it: sends a ping when none is waiting, else reports a stall that has
    // lasted the threshold. Tests call it directly with a fake clock and no thread.
    void check();

private:
    void run();

    const std::chrono::milliseconds m_threshold;
    const SleepClock& m_clock;
    const Report m_onHang;
    // Lives on the watched thread: pings are queued calls on it.
    QObject m_watched;

    std::mutex m_mutex;
    // When the unanswered ping was sent, or the machine woke during its wait; none when it was answered.
    std::optional<SleepClockReading> m_waitingSince;
    bool m_reported = false;

    std::mutex m_runMutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace vantrel
