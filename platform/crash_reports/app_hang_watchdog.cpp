/*
 * Times how long a call queued on the watched thread's loop stays unanswered. The watchdog's
 * thread runs check() in a loop, the watched loop runs the answer, and m_mutex guards the ping
 * state both of them touch. m_runMutex covers only the stop flag, so stop() can wake the thread
 * out of its wait and join it.
 */
#include "platform/crash_reports/app_hang_watchdog.h"

#include <QCoreApplication>

namespace vantrel {

namespace {

// Reading the two clocks one after the other, or a short nap, moves them apart by a little; a sleep
// that can explain a stall moves them much more.
constexpr std::chrono::milliseconds kSleepTolerance {100};

} // namespace

AppHangWatchdog::AppHangWatchdog(std::chrono::milliseconds threshold, const SleepClock& clock, Report onHang)
    : m_threshold(threshold)
    , m_clock(clock)
    , m_onHang(std::move(onHang))
{ }

AppHangWatchdog::~AppHangWatchdog()
{
    stop();
}

void AppHangWatchdog::start()
{
    if (m_thread.joinable())
        return;
    if (QCoreApplication* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, &m_watched, [this] { stop(); });
    m_thread = std::thread([this] { run(); });
}

void AppHangWatchdog::stop()
{
    {
        std::lock_guard lock(m_runMutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void AppHangWatchdog::run()
{
    std::unique_lock lock(m_runMutex);
    while (!m_wake.wait_for(lock, m_threshold / 4, [this] { return m_stopping; })) {
        lock.unlock();
        check();
        lock.lock();
    }
}

void AppHangWatchdog::check()
{
    const SleepClockReading now = m_clock.now();
    std::unique_lock lock(m_mutex);
    if (!m_waitingSince) {
        m_waitingSince = now;
        m_reported = false;
        lock.unlock();
        QMetaObject::invokeMethod(
            &m_watched,
            [this] {
                const std::lock_guard answered(m_mutex);
                m_waitingSince.reset();
            },
            Qt::QueuedConnection);
        return;
    }
    // A long sleep restarts the count: 1900 ms awake and then an hour asleep begins again at zero.
    // m_reported stays as it is, so a stall reported before the sleep is not reported again.
    if (now.asleep() - m_waitingSince->asleep() > kSleepTolerance) {
        m_waitingSince = now;
        return;
    }
    if (m_reported || now.awake - m_waitingSince->awake < m_threshold)
        return;
    m_reported = true;
    // Released before the report, which may take long, so that the watched thread can meanwhile
    // answer the ping.
    lock.unlock();
    m_onHang();
}

} // namespace vantrel
