/*
 * Checks what may end the agent and how a launch by the system is told from one by the user. The
 * policy grants a quit that has a reason, or any quit once termination is allowed. The controller
 * turns signals and session-end events into such requests and calls the quit callback for each one
 * granted, so the tests count callbacks. Fakes supply the state of the session and of the agent's
 * unit.
 */
#include "agent/shell/quit_controller.h"
#include "agent/shell/quit_policy.h"
#include "platform/session/fake_session_end_monitor.h"
#include "platform/user_units/fake_user_service_manager.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

class QuitPolicyTest : public ::testing::Test
{
protected:
    // The permission belongs to the whole process. Left on, it would grant the quits that a later
    // test expects to be refused.
    void TearDown() override { setAllowTermination(false); }
};

TEST_F(QuitPolicyTest, GrantsOnlyQuitsWithAReasonUntilTerminationIsAllowed)
{
    struct Case
    {
        const char* name;
        bool allowTermination;
        std::optional<QuitReason> reason;
        bool granted;
    };
    const Case cases[] = {
        {"a quit without a reason is refused", false, std::nullopt, false},
        {"logout passes", false, QuitReason::logout, true},
        {"shutdown or restart passes", false, QuitReason::shutdown, true},
        {"a stop of the agent's unit passes", false, QuitReason::unitStop, true},
        {"any quit passes once allowed", true, std::nullopt, true},
        {"a session end passes when allowed too", true, QuitReason::logout, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setAllowTermination(c.allowTermination);
        EXPECT_EQ(shouldAllowTermination(c.reason), c.granted);
    }
}

TEST(LaunchKind, OnlyTheExactMarkerMeansTheSystemLaunchedTheAgent)
{
    struct Case
    {
        const char* name;
        QStringList arguments;
        bool byUser;
    };
    const Case cases[] = {
        {"no arguments", {"/opt/vantrel/VantrelDesktopAgent"}, true},
        {"autostart or the unit", {"/opt/vantrel/VantrelDesktopAgent", "--launched-by-system"}, false},
        {"marker anywhere", {"agent", "--uninstall", "--launched-by-system"}, false},
        {"marker with a value is not the marker", {"agent", "--launched-by-system=1"}, true},
        {"longer argument", {"agent", "--launched-by-system-x"}, true},
        {"the menus' relaunch", {"agent", "--uninstall"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isLaunchedByUser(c.arguments), c.byUser);
    }
}

TEST_F(QuitPolicyTest, SignalsEndTheAgentOnlyWhileItsUnitStopsOrTheSessionEndsOrOnceAllowed)
{
    FakeSessionEndMonitor monitor;
    FakeUserServiceManager services;
    int quits = 0;
    std::function<void()> signal;
    QuitController controller(monitor, services, [&] { ++quits; });
    // start() is given the function that installs the signal handler. This one just keeps the
    // handler, so that calling signal() takes the place of a real SIGTERM.
    controller.start([&](std::function<void()> onSignal) {
        signal = std::move(onSignal);
        return true;
    });
    ASSERT_TRUE(signal);

    signal();
    EXPECT_EQ(quits, 0) << "a plain SIGTERM is an ordinary quit";

    // The controller looks at the unit and the session anew at each signal and remembers neither:
    // once both are cleared again further down, the same signal is refused.
    services.unitStopping = true;
    signal();
    EXPECT_EQ(quits, 1) << "the service manager stops or restarts the agent's unit";

    // Cleared first, so that the session end alone can explain the next quit.
    services.unitStopping = false;
    monitor.setCurrentEnd(SessionEnd::logout);
    signal();
    EXPECT_EQ(quits, 2) << "the session is closing";

    monitor.setCurrentEnd(std::nullopt);
    signal();
    EXPECT_EQ(quits, 2) << "a plain SIGTERM once the stop is over";
    setAllowTermination(true);
    signal();
    EXPECT_EQ(quits, 3);
}

TEST_F(QuitPolicyTest, LogindAnnouncementsEndTheAgentAtOnce)
{
    FakeSessionEndMonitor monitor;
    FakeUserServiceManager services;
    int quits = 0;
    QuitController controller(monitor, services, [&] { ++quits; });
    controller.start([](std::function<void()>) { return true; });

    // An announcement reaches the quit callback by itself, without a signal: two events give two
    // quits.
    monitor.fire(SessionEnd::shutdown);
    monitor.fire(SessionEnd::logout);
    EXPECT_EQ(quits, 2);
    // The announcements leave no lasting permission behind, so a later request without a reason is
    // refused and does not reach the callback.
    EXPECT_FALSE(controller.requestTermination(std::nullopt));
    EXPECT_EQ(quits, 2);
}

} // namespace
