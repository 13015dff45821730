/*
 * Plays scripted timelines against the hang watchdog and counts the reports it makes. The test
 * calls check() itself and moves a fake clock, so the looks, the loop's turns and the passing of
 * time happen in a fixed order on one thread, and hours pass at once. Each case gets its own
 * clock, watchdog and counter, and every look compares the running total of reports, not just the
 * new ones.
 */
#include "platform/crash_reports/app_hang_watchdog.h"
#include "platform/power/fake_sleep_clock.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vantrel;
using namespace std::chrono_literals;

namespace {

// The watchdog's looks, the watched loop's turns and the machine's time, one step after the other. A look
// states how many reports there are once it is done.
struct Step
{
    enum Kind { look, runLoop, awake, asleep } kind;
    std::chrono::milliseconds duration {0};
    int reports = 0;
};

Step look(int reports)
{
    return {Step::look, 0ms, reports};
}
Step runLoop()
{
    return {Step::runLoop};
}
Step awake(std::chrono::milliseconds duration)
{
    return {Step::awake, duration};
}
Step asleep(std::chrono::milliseconds duration)
{
    return {Step::asleep, duration};
}

// The threshold is 2 s and counts as reached at exactly 2000 ms: 1999 ms gives no report, 1 ms
// more gives one. With a sleep in between, 1500 ms before it and 1500 ms after it are not added
// up.
TEST(AppHangWatchdog, ReportsEachStallOnceAndNoneThatASleepExplains)
{
    const struct
    {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a stall of the threshold is reported once",
            {look(0), awake(1999ms), look(0), awake(1ms), look(1), awake(10s), look(1)}},
        {"a loop that answers is never reported",
            {look(0), awake(1500ms), runLoop(), look(0), awake(1500ms), look(0), runLoop(), awake(1500ms), look(0)}},
        {"each new stall is reported", {look(0), awake(2s), look(1), runLoop(), look(1), awake(2s), look(2)}},
        {"an answer after the report ends the stall", {look(0), awake(2s), look(1), runLoop(), awake(5s), look(1)}},
        {"a stall with a sleep in it is not reported",
            {look(0), awake(1500ms), asleep(1h), awake(1500ms), look(0), runLoop(), look(0)}},
        {"a stall that goes on after the wake is counted from the wake",
            {look(0), asleep(8h), look(0), awake(1999ms), look(0), awake(1ms), look(1)}},
        {"two clock readings a moment apart are no sleep", {look(0), asleep(50ms), awake(2s), look(1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSleepClock clock;
        int reports = 0;
        AppHangWatchdog watchdog(2s, clock, [&reports] { ++reports; });
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& step = c.steps[i];
            switch (step.kind) {
            case Step::look:
                watchdog.check();
                EXPECT_EQ(reports, step.reports);
                break;
            case Step::runLoop:
                // The watched loop is this thread's own, so draining its events is what lets it
                // answer the watchdog.
                test::drainEvents();
                break;
            case Step::awake:
                clock.advance(step.duration);
                break;
            case Step::asleep:
                clock.sleep(step.duration);
                break;
            }
        }
    }
}

} // namespace
