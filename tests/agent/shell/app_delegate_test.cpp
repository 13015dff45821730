/*
 * Drives an AppDelegate through launch, reopen and removal against fake services, then compares
 * the sequence of calls with an expected list. The fake appends to a list owned by the fixture,
 * and the fixture adds "surface request" to the same list when the shared SurfaceRequests changes
 * generation, so one comparison covers the order across both. The termination flag and the pending
 * surface request are process-wide, so the fixture's destructor resets them between tests. Tests
 * that loop over cases reuse one fixture and must clear what the previous case left behind.
 */
#include "agent/session/surface_requests.h"
#include "agent/shell/app_delegate.h"
#include "agent/shell/quit_policy.h"
#include "tests/agent/shell/shell_fixture.h"

#include <gtest/gtest.h>

using namespace vantrel;
using test::ShellHome;

namespace {

// Records every launch step in order; answers from its fields.
class FakeLaunchServices final : public AppLaunchServices
{
public:
    // The list is borrowed, not copied: it must outlive this object, and the tests read and clear
    // it while the fake keeps writing to it.
    explicit FakeLaunchServices(QStringList* calls)
        : m_calls(calls)
    { }

    void applyDockPresence(bool visible) override { record(visible ? "dock visible" : "dock hidden"); }
    void runUninstall(bool commandLine) override { record(commandLine ? "uninstall command line" : "uninstall"); }
    bool handOverToLaunchAgent() override
    {
        record("hand over");
        return handedOver;
    }
    bool acquireInstanceLock() override
    {
        record("lock");
        return lockFree;
    }
    void notifyReopen() override { record("notify reopen"); }
    // Keeps the callback so that a test can invoke it later, in the role of a second launch by the
    // user.
    void listenForReopen(std::function<void()> onReopen) override
    {
        record("listen for reopen");
        reopen = std::move(onReopen);
    }
    // Reads the flag at the moment of the call. "terminate allowed" therefore proves that the
    // delegate permitted termination before it asked for it; checking the flag afterwards could
    // not show that order.
    void requestTermination() override { record(allowTermination() ? "terminate allowed" : "terminate"); }
    void installLaunchAgent() override { record("launch agent"); }
    void installStatusItemMenu() override { record("status item menu"); }
    ManagedAgentConfig::State readManagedConfig() override
    {
        record("managed config");
        return managed;
    }
    bool canWriteAppFolder() override
    {
        record("can write app folder");
        return canWrite;
    }
    bool isAdminUser() override
    {
        record("is admin");
        return admin;
    }
    void startUpdater() override { record("updater"); }
    void relaunchReplacement() override { record("relaunch"); }

    // The defaults let a launch run to its end: no handover, a free lock, no managed configuration
    // and a writable folder, which together start the updater.
    bool handedOver = false;
    bool lockFree = true;
    ManagedAgentConfig::State managed = ManagedAgentConfig::State::unmanaged();
    bool canWrite = true;
    bool admin = false;
    // What the running instance does when the user opens the agent again.
    std::function<void()> reopen;

private:
    void record(const char* call) { m_calls->append(QString::fromUtf8(call)); }

    QStringList* m_calls;
};

class AppDelegateTest : public ::testing::Test
{
protected:
    // Creates the application folder before any delegate exists, because the removal watcher can
    // only start on a folder that is there.
    AppDelegateTest()
    {
        QDir().mkpath(appFolder());
        // SurfaceRequests outlives the fixture, so the connection is tied to m_context and ends
        // with it. Without that, a later test's request would call into a destroyed fixture.
        QObject::connect(&SurfaceRequests::shared(), &SurfaceRequests::generationChanged, &m_context,
            [this] { m_calls.append(QStringLiteral("surface request")); });
    }
    // Clears both pieces of process-wide state. A request left pending would fail the next test
    // that expects none, and a permission left set would turn "terminate" into "terminate
    // allowed".
    ~AppDelegateTest() override
    {
        setAllowTermination(false);
        SurfaceRequests::shared().takePending();
    }

    QString appFolder() const { return m_home.root() + QStringLiteral("/opt/vantrel"); }

    // Builds the context of an ordinary launch. The program path goes first, as in argv, so a test
    // passes only the real arguments. Both flags start false; tests for a test host or an
    // uninstall run set them on the returned value.
    AppDelegate::Launch launch(QStringList arguments) const
    {
        arguments.prepend(appFolder() + QStringLiteral("/VantrelDesktopAgent"));
        return {arguments, false, false, appFolder()};
    }

    ShellHome m_home;
    QStringList m_calls;
    FakeLaunchServices m_services {&m_calls};
    // Declared last and so destroyed first, which cuts the signal connection while m_calls still
    // exists.
    QObject m_context;
};

// The steps shared by a user launch and a system launch. A user launch adds "surface request" at
// the end; a system launch adds "hand over" at index 1.
const QStringList kAgentSteps = {
    "dock hidden",
    "lock",
    "listen for reopen",
    "launch agent",
    "status item menu",
    "managed config",
    "can write app folder",
    "is admin",
    "updater",
};

TEST_F(AppDelegateTest, UserLaunchRunsEveryStepInOrderAndBringsASurfaceUp)
{
    AppDelegate delegate(m_services, launch({}));
    EXPECT_TRUE(delegate.didFinishLaunching());
    // The surface request comes last, after the updater, so the status item menu and the reopen
    // listener are in place by then.
    EXPECT_EQ(m_calls, kAgentSteps + QStringList {"surface request"});
    EXPECT_TRUE(SurfaceRequests::shared().isPending());
    EXPECT_NE(delegate.removalWatcher(), nullptr);
    EXPECT_FALSE(allowTermination());
}

TEST_F(AppDelegateTest, SystemLaunchRaisesNoSurfaceRequest)
{
    AppDelegate delegate(m_services, launch({QStringLiteral("--launched-by-system")}));
    EXPECT_TRUE(delegate.didFinishLaunching());
    QStringList steps = kAgentSteps;
    // Index 1 lies between "dock hidden" and "lock": the handover is tried before the instance
    // lock is taken.
    steps.insert(1, QStringLiteral("hand over"));
    EXPECT_EQ(m_calls, steps);
    EXPECT_FALSE(SurfaceRequests::shared().isPending());
}

// An autostart entry's copy whose unit now runs the agent ends before it takes the lock or touches anything.
TEST_F(AppDelegateTest, SystemLaunchHandedOverToTheUnitEnds)
{
    m_services.handedOver = true;
    AppDelegate delegate(m_services, launch({QStringLiteral("--launched-by-system")}));
    EXPECT_FALSE(delegate.didFinishLaunching());
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(m_calls, (QStringList {"dock hidden", "hand over", "terminate allowed"}));
    EXPECT_TRUE(allowTermination());
    EXPECT_EQ(delegate.removalWatcher(), nullptr);
}

TEST_F(AppDelegateTest, TestHostAndUninstallRunLeaveAfterTheDockPresence)
{
    struct Case
    {
        const char* name;
        bool testEnvironment;
        bool uninstallMode;
        QStringList calls;
    };
    const Case cases[] = {
        {"test host", true, false, {"dock hidden"}},
        {"uninstall run", false, true, {"dock hidden", "uninstall command line"}},
        {"test host wins over the uninstall run", true, true, {"dock hidden"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_calls.clear();
        // Every case carries the argument, so the differences in the table come from the two flags
        // alone.
        auto context = launch({QStringLiteral("--uninstall")});
        context.testEnvironment = c.testEnvironment;
        context.uninstallMode = c.uninstallMode;
        AppDelegate delegate(m_services, context);
        // The result is true here as well, so it does not tell a full launch from an early exit.
        // The short call list and the missing watcher do.
        EXPECT_TRUE(delegate.didFinishLaunching());
        EXPECT_EQ(m_calls, c.calls);
        EXPECT_EQ(delegate.removalWatcher(), nullptr);
        EXPECT_FALSE(SurfaceRequests::shared().isPending());
    }
}

TEST_F(AppDelegateTest, SecondInstanceTellsTheFirstOnlyWhenTheUserLaunchedItThenEnds)
{
    struct Case
    {
        const char* name;
        QStringList arguments;
        QStringList calls;
    };
    const Case cases[] = {
        {"user launch", {}, {"dock hidden", "lock", "notify reopen", "terminate allowed"}},
        {"system launch", {"--launched-by-system"}, {"dock hidden", "hand over", "lock", "terminate allowed"}},
    };
    // A taken lock stands for another running instance. It stays taken for both cases.
    m_services.lockFree = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_calls.clear();
        // The previous case ends with termination allowed. Without this reset the second case
        // would pass even if its delegate never gave the permission.
        setAllowTermination(false);
        AppDelegate delegate(m_services, launch(c.arguments));
        EXPECT_FALSE(delegate.didFinishLaunching());
        EXPECT_EQ(m_calls, c.calls);
        EXPECT_TRUE(allowTermination());
        EXPECT_EQ(delegate.removalWatcher(), nullptr);
        EXPECT_FALSE(SurfaceRequests::shared().isPending());
    }
}

TEST_F(AppDelegateTest, ReopenWhileRunningBringsASurfaceUpEachTime)
{
    AppDelegate delegate(m_services, launch({QStringLiteral("--launched-by-system")}));
    delegate.didFinishLaunching();
    // Calling an empty std::function throws, so the test stops here if the launch registered no
    // callback.
    ASSERT_TRUE(m_services.reopen);
    m_calls.clear();

    m_services.reopen();
    m_services.reopen();
    // The first request is still pending when the second comes. Both are signalled all the same: a
    // pending request does not swallow a later one.
    EXPECT_EQ(m_calls, (QStringList {"surface request", "surface request"}));
    EXPECT_TRUE(SurfaceRequests::shared().isPending());
}

TEST_F(AppDelegateTest, ReopenUnderATestHostOrTheUninstallerRaisesNothing)
{
    struct Case
    {
        const char* name;
        bool testEnvironment;
        bool uninstallMode;
    };
    const Case cases[] = {
        {"test host", true, false},
        {"uninstall run", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = launch({});
        context.testEnvironment = c.testEnvironment;
        context.uninstallMode = c.uninstallMode;
        AppDelegate delegate(m_services, context);
        // Called without a launch before it, so the list must stay completely empty, without even
        // the dock step.
        delegate.handleReopen();
        EXPECT_FALSE(SurfaceRequests::shared().isPending());
        EXPECT_TRUE(m_calls.isEmpty());
    }
}

TEST_F(AppDelegateTest, UpdaterRunsOnlyUnmanagedAndWhenTheUserCanReplaceTheAgent)
{
    struct Case
    {
        const char* name;
        ManagedAgentConfig::State managed;
        bool canWrite;
        bool admin;
        bool updater;
    };
    // Gives the ready state a token to carry, as a forced enrollment would.
    ManagedEnrollmentConfig forced;
    forced.enrollmentToken = QStringLiteral("token");
    // Either right is enough on an unmanaged machine: write access without admin starts the
    // updater, and so does admin without write access. Both managed rows grant both rights and
    // still expect no updater, so only the managed state can be what stops it.
    const Case cases[] = {
        {"writable folder", ManagedAgentConfig::State::unmanaged(), true, false, true},
        {"administrator", ManagedAgentConfig::State::unmanaged(), false, true, true},
        {"neither", ManagedAgentConfig::State::unmanaged(), false, false, false},
        {"forced enrollment", ManagedAgentConfig::State::ready(forced), true, true, false},
        {"incomplete forced enrollment", ManagedAgentConfig::State::incomplete(ManagedConfigGap::name), true, true,
            false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_calls.clear();
        m_services.managed = c.managed;
        m_services.canWrite = c.canWrite;
        m_services.admin = c.admin;
        AppDelegate delegate(m_services, launch({QStringLiteral("--launched-by-system")}));
        delegate.didFinishLaunching();
        EXPECT_EQ(m_calls.contains(QStringLiteral("updater")), c.updater);
        // Guards against short-circuiting. In the "writable folder" row the first answer already
        // settles the matter, yet "is admin" must still be recorded.
        EXPECT_TRUE(
            m_calls.contains(QStringLiteral("can write app folder")) && m_calls.contains(QStringLiteral("is admin")))
            << "both tests run every time";
    }
}

TEST_F(AppDelegateTest, StatusItemMenuIsInstalledOnce)
{
    AppDelegate delegate(m_services, launch({QStringLiteral("--launched-by-system")}));
    delegate.didFinishLaunching();
    // A second launch on the same delegate repeats the launch agent step, hence the count of 2
    // below, but must not install a second menu.
    delegate.didFinishLaunching();
    EXPECT_EQ(m_calls.count(QStringLiteral("status item menu")), 1);
    EXPECT_EQ(m_calls.count(QStringLiteral("launch agent")), 2);
}

TEST_F(AppDelegateTest, RemovalVerdictUninstallsOrRelaunches)
{
    // The delegate is never launched, so the list holds nothing but the effects of the two
    // verdicts.
    AppDelegate delegate(m_services, launch({}));
    delegate.handleRemoval(AppRemovalWatcher::AfterRemoval::uninstall);
    delegate.handleRemoval(AppRemovalWatcher::AfterRemoval::relaunchReplacement);
    EXPECT_EQ(m_calls, (QStringList {"uninstall", "relaunch"}));
}

} // namespace
