#include "agent/shell/quit_controller.h"
#include "agent/shell/quit_policy.h"
#include "platform/session/fake_session_end_monitor.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

class QuitPolicyTest : public ::testing::Test
{
protected:
    void TearDown() override { setAllowTermination(false); }
};

TEST_F(QuitPolicyTest, GrantsOnlySessionEndsUntilTerminationIsAllowed)
{
    struct Case
    {
        const char* name;
        bool allowTermination;
        std::optional<SessionEnd> reason;
        bool granted;
    };
    const Case cases[] = {
        {"a quit without a reason is refused", false, std::nullopt, false},
        {"logout passes", false, SessionEnd::logout, true},
        {"shutdown or restart passes", false, SessionEnd::shutdown, true},
        {"any quit passes once allowed", true, std::nullopt, true},
        {"a session end passes when allowed too", true, SessionEnd::logout, true},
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

TEST_F(QuitPolicyTest, SignalsEndTheAgentOnlyWhileTheSessionEndsOrOnceAllowed)
{
    FakeSessionEndMonitor monitor;
    int quits = 0;
    std::function<void()> signal;
    QuitController controller(monitor, [&] { ++quits; });
    controller.start([&](std::function<void()> onSignal) {
        signal = std::move(onSignal);
        return true;
    });
    ASSERT_TRUE(signal);

    signal();
    EXPECT_EQ(quits, 0) << "a plain SIGTERM is an ordinary quit";

    monitor.setCurrentEnd(SessionEnd::logout);
    signal();
    EXPECT_EQ(quits, 1) << "the session is closing";

    monitor.setCurrentEnd(std::nullopt);
    setAllowTermination(true);
    signal();
    EXPECT_EQ(quits, 2);
}

TEST_F(QuitPolicyTest, LogindAnnouncementsEndTheAgentAtOnce)
{
    FakeSessionEndMonitor monitor;
    int quits = 0;
    QuitController controller(monitor, [&] { ++quits; });
    controller.start([](std::function<void()>) { return true; });

    monitor.fire(SessionEnd::shutdown);
    monitor.fire(SessionEnd::logout);
    EXPECT_EQ(quits, 2);
    EXPECT_FALSE(controller.requestTermination(std::nullopt));
    EXPECT_EQ(quits, 2);
}

} // namespace
