/*
 * Runs whole uninstalls against fakes and a temporary home, then checks single steps on their own.
 * The trigger and the user at the console give a plan, and the plan decides whether the system
 * cleanup comes first, last or not at all. The service, cleanup and process fakes and the exit and
 * message callbacks all write to one list, so comparing that list checks the order across them.
 * The log is captured in memory and compared as well. Quit permission, log sink and session
 * storage are process-wide and are set up for each test.
 */
#include "agent/session/platform_texts.h"
#include "agent/shell/agent_paths.h"
#include "agent/shell/quit_policy.h"
#include "agent/shell/uninstaller.h"
#include "core/device_session_store.h"
#include "platform/logging/logger.h"
#include "platform/process/proc_process_control.h"
#include "platform/user_units/fake_user_service_manager.h"
#include "tests/agent/shell/shell_fixture.h"
#include "tests/support/memory_session_storage.h"
#include "tests/support/run_task.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::test;

namespace {

TEST(UninstallPlan, FollowsTheTriggerAndTheConsoleUser)
{
    struct Case
    {
        const char* name;
        bool commandLine;
        bool consoleUser;
        UninstallPlan plan;
    };
    // The flags stand in the order that description() prints them. A command-line run cleans up
    // first and removes the machine-wide parts whoever is at the console. A run after trashing
    // does both only for the console user, and then cleans up last: {false, true, true}.
    const Case cases[] = {
        {"command line at the console", true, true, {true, true, false}},
        {"command line, someone else at the console", true, false, {true, true, false}},
        {"trashed by the console user", false, true, {false, true, true}},
        {"trashed in another user's session", false, false, {false, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UninstallPlan::make(c.commandLine, c.consoleUser), c.plan);
    }
    EXPECT_EQ(UninstallPlan::make(true, true).description(),
        "UninstallPlan(systemCleanupFirst: true, removesMachineWideParts: true, systemCleanupLast: false)");
}

// The user's service manager, noting whether termination was granted when a stop was asked for.
class StopWatchingServices final : public UserServiceManager
{
public:
    explicit StopWatchingServices(QStringList* calls)
        : m_fake(calls)
    { }

    void reload() override { m_fake.reload(); }
    void enable(const QString& unit) override { m_fake.enable(unit); }
    void stopWithoutWaiting(const QString& unit) override
    {
        // Asked before the stop is passed on, since the state at the moment of the request is what
        // counts. Without a callback the entry is false.
        stopGranted.append(onStop ? onStop() : false);
        m_fake.stopWithoutWaiting(unit);
    }
    void restartWithoutWaiting(const QString& unit) override { m_fake.restartWithoutWaiting(unit); }
    bool runsInUnit(const QString& unit) const override { return m_fake.runsInUnit(unit); }
    bool ownUnitStopping() const override { return m_fake.ownUnitStopping(); }
    std::optional<QString> startInOwnScope(const QString& program, const QStringList& arguments) override
    {
        return m_fake.startInOwnScope(program, arguments);
    }
    bool startWithEnvironment(const QString& unit, const QStringList& variables) override
    {
        return m_fake.startWithEnvironment(unit, variables);
    }

    std::function<bool()> onStop;
    QList<bool> stopGranted;

private:
    // Receives every call, so that stops still reach the shared list in their place among the
    // other calls.
    FakeUserServiceManager m_fake;
};

// One uninstall against fakes and a temporary home; every fake writes to `calls`.
class UninstallerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_log = std::make_shared<MemoryLogSink>();
        setLogSink(m_log);
        m_storage = std::make_shared<MemorySessionStorage>();
        DeviceSessionStore::replaceSessionStorage(m_storage);
        m_processes.runningExecutable = kExecutable;
        // Three processes run the program, and 100 is the fake's own id. A run that ends the other
        // copies must therefore kill 200 and 300 and spare 100.
        m_processes.running = {100, 200, 300};
        for (const auto& path : agentPaths()) {
            const QString location = agentPathLocation(path.id);
            // Every path the agent knows exists before the run. Folders get a file inside, so that
            // removing them has to work on a folder that is not empty.
            ShellHome::write(path.kind == AgentPath::Kind::folder ? location + QStringLiteral("/content") : location);
        }
    }
    void TearDown() override
    {
        setAllowTermination(false);
        // Later messages go to a fresh sink and no longer into the log of this test.
        setLogSink(std::make_shared<MemoryLogSink>());
    }

    // The pointers lead to members of the fixture, so an uninstaller built from this must not
    // outlive the test. Exit and user messages become entries in the call list, which shows their
    // place in the order and keeps the test process running.
    Uninstaller::Environment environment(std::optional<uid_t> console, uid_t user)
    {
        return {&m_extension, &m_cleanup, &m_services, &m_processes, console, user, kExecutable, appFolder(),
            [this](int status) { m_calls.append(QStringLiteral("exit %1").arg(status)); },
            [this](const QString& text) { m_calls.append(QStringLiteral("tell ") + text); }};
    }
    void run(bool commandLine, std::optional<uid_t> console, uid_t user)
    {
        Uninstaller uninstaller(environment(console, user));
        runTask(uninstaller.run(commandLine));
    }
    QString appFolder() const { return m_home.root() + QStringLiteral("/opt/vantrel"); }
    bool userFilesRemain() const
    {
        for (const auto& path : agentPaths()) {
            // Only paths of user scope count, because the machine-wide ones belong to the package
            // and may rightly remain.
            if (path.scope == AgentPath::Scope::user && QFileInfo::exists(agentPathLocation(path.id)))
                return true;
        }
        return false;
    }

    static inline const QString kExecutable = QStringLiteral("/opt/vantrel/VantrelDesktopAgent");

    ShellHome m_home;
    // Declared before the fakes that hold its address, so it also outlives them.
    QStringList m_calls;
    FakeUninstallServices m_extension {&m_calls};
    FakeSystemCleanup m_cleanup {&m_calls};
    StopWatchingServices m_services {&m_calls};
    FakeProcessControl m_processes {&m_calls};
    std::shared_ptr<MemoryLogSink> m_log;
    std::shared_ptr<MemorySessionStorage> m_storage;
};

// The steps for the extension in their fixed order, with time limits in seconds. The enabled
// builds are asked for even after a deactivation that succeeded.
const QStringList kExtensionPart {
    "unlink 4", "remove tunnel configuration", "replace extension", "deactivate 180", "builds 10"};

TEST_F(UninstallerTest, RootCommandLineRun)
{
    // No console user is given, which makes no difference to a command-line plan.
    run(true, std::nullopt, 0);

    // The other copies are stopped before the extension is touched, and the exit comes last. There
    // is no "kill 100", as that is the running process itself.
    EXPECT_EQ(m_calls,
        (QStringList {"system cleanup", "stop ai.vantrel.desktop-agent.service", "kill 200", "kill 300"}
            + kExtensionPart + QStringList {"exit 0"}));
    // The complete log is compared, so an extra warning or error would fail the test too.
    EXPECT_EQ(m_log->messages(),
        (QStringList {
            "uninstall start trigger=commandLine plan=UninstallPlan(systemCleanupFirst: true, "
            "removesMachineWideParts: true, systemCleanupLast: false)",
            "uninstall: machine-wide LaunchAgent, every user's files, and the receipt removed",
            "extension link cleared=true",
            "VPN configuration removed",
            "system extension removed",
            "uninstall done",
        }));
    EXPECT_FALSE(userFilesRemain());
    EXPECT_TRUE(QFileInfo::exists(agentPathLocation(AgentPathId::machineUnit))) << "the package's, not the agent's";
    EXPECT_TRUE(allowTermination());
}

// The system cleanup removed the package, and the application folder with it.
TEST_F(UninstallerTest, UserCommandLineRunFindsTheFolderGoneWithThePackage)
{
    // Makes sure of the premise: SetUp must not have created the application folder.
    ASSERT_FALSE(QFileInfo::exists(appFolder()));
    run(true, 1000, 1000);

    EXPECT_EQ(m_calls,
        (QStringList {"system cleanup", "stop ai.vantrel.desktop-agent.service", "kill 200", "kill 300"}
            + kExtensionPart + QStringList {"exit 0"}));
    // A folder that has already gone with the package is the expected result here and must not be
    // logged as an error.
    for (const auto& entry : m_log->entries())
        EXPECT_NE(entry.level, LogLevel::error) << entry.message.toStdString();
    EXPECT_EQ(m_log->messages().last(), "uninstall done");
    EXPECT_FALSE(userFilesRemain());
}

TEST_F(UninstallerTest, UserCommandLineRunThatCannotRemoveThePackageChangesNothingAndSaysWhy)
{
    using Outcome = SystemCleanupResult::Outcome;
    struct Case
    {
        const char* name;
        SystemCleanupResult cleanup;
        const char* logged;
        PlatformText told;
    };
    // The first two rows share a log line but show the user different texts. The status is logged
    // only for a failed package manager, where 100 becomes "status=100".
    const Case cases[] = {
        {"password not entered", {Outcome::dismissed, 126}, "uninstall cancelled: administrator authorization denied",
            PlatformText::uninstallDismissed},
        {"not allowed", {Outcome::notAuthorized, 127}, "uninstall cancelled: administrator authorization denied",
            PlatformText::uninstallNotAuthorized},
        {"no package", {Outcome::notInstalled, -1}, "uninstall cancelled: package not installed",
            PlatformText::uninstallNotInstalled},
        {"package manager failed", {Outcome::failed, 100}, "uninstall cancelled: package removal failed status=100",
            PlatformText::uninstallFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_calls.clear();
        m_cleanup.result = c.cleanup;
        run(true, 1000, 1000);

        // Nothing is stopped, killed or deactivated after a failed cleanup. The user is told
        // before the exit, since nothing can be shown after it.
        EXPECT_EQ(m_calls, (QStringList {"system cleanup", "tell " + platformText(c.told), "exit 1"}));
        EXPECT_EQ(m_log->messages().last(), c.logged);
        EXPECT_EQ(m_log->entries().last().level, LogLevel::error);
        // The rows share one fixture, so this also makes sure that the files are still there for
        // the next row.
        EXPECT_TRUE(userFilesRemain());
        // Termination is allowed even for a cancelled run, so that the quit policy does not hold
        // back the exit.
        EXPECT_TRUE(allowTermination());
        // Withdrawn again, so that the next row has to show the permission anew.
        setAllowTermination(false);
    }
}

TEST_F(UninstallerTest, TrashedByTheConsoleUserCleansUpLastAndStopsItsUnitWithoutWaiting)
{
    // Every step reports trouble here. As the cleanup comes last in this plan, its failure cannot
    // cancel the run, which still removes the user's files and exits with 0.
    m_cleanup.result = {SystemCleanupResult::Outcome::dismissed, 126};
    m_extension.unlinkConfirmed = false;
    m_extension.deactivation = QStringLiteral("failed(\"denied\")");
    // Builds that are still enabled make the uninstaller log the deactivation text together with
    // their numbers.
    m_extension.builds = {"12", "13"};
    // The stop's signal reaches this very process; by then the quit policy must let it through.
    m_services.onStop = [] { return allowTermination(); };

    Uninstaller uninstaller(environment(1000, 1000));
    runTask(uninstaller.run(false));

    // No "kill" entries appear: this run does not end the other copies by force. The stop follows
    // all other work, because it may end the process that is doing that work.
    EXPECT_EQ(
        m_calls, (kExtensionPart + QStringList {"system cleanup", "stop ai.vantrel.desktop-agent.service", "exit 0"}));
    const auto messages = m_log->messages();
    EXPECT_TRUE(messages.contains("extension link cleared=false"));
    EXPECT_TRUE(messages.contains("system extension still enabled after failed(\"denied\"): builds [\"12\", \"13\"]"));
    EXPECT_EQ(messages.mid(messages.size() - 2),
        (QStringList {"uninstall: every user's files removed=false", "uninstall done"}));
    EXPECT_FALSE(userFilesRemain());
    // One entry that is true: the stop was asked for once, and termination had been allowed before
    // it.
    EXPECT_EQ(m_services.stopGranted, QList<bool> {true});
}

TEST_F(UninstallerTest, TrashedInAnotherUsersSessionTouchesOnlyThatUser)
{
    run(false, 1000, 1001);

    // User 1001 is not the console user 1000, so the extension, the tunnel configuration and the
    // system cleanup are left alone. That user's own files and unit still go.
    EXPECT_EQ(m_calls, (QStringList {"stop ai.vantrel.desktop-agent.service", "exit 0"}));
    EXPECT_FALSE(userFilesRemain());
    EXPECT_EQ(m_log->messages().first(),
        "uninstall start trigger=bundleRemoved plan=UninstallPlan(systemCleanupFirst: false, "
        "removesMachineWideParts: false, systemCleanupLast: false)");
}

TEST_F(UninstallerTest, UserFilesGoWithTheSessionButSymlinkTargetsStay)
{
    const QString outside = m_home.root() + QStringLiteral("/outside");
    ShellHome::write(outside + QStringLiteral("/keep"));
    const QString settings = agentPathLocation(AgentPathId::settingsFolder);
    // SetUp made a real folder here, which has to go before a link can take its place.
    QDir(settings).removeRecursively();
    ASSERT_TRUE(QFile::link(outside, settings));
    // Another program's entry in the same folder as the agent's login item. Removal must take
    // single files there and not the folder.
    const QString decoy = m_home.home() + QStringLiteral("/.config/autostart/other.desktop");
    ShellHome::write(decoy);
    ShellHome::write(m_home.runtime() + QStringLiteral("/reopen.sock"));
    // The tokens are valid for another hour, so expiry cannot be the reason why they are missing
    // afterwards.
    ASSERT_TRUE(DeviceSessionStore::saveTokens(
        {QStringLiteral("access"), QStringLiteral("refresh"), QDateTime::currentDateTimeUtc().addSecs(3600)}));

    Uninstaller(environment(1000, 1000)).removeUserFiles();

    EXPECT_FALSE(userFilesRemain());
    EXPECT_FALSE(QFileInfo::exists(m_home.runtime()));
    // Asks about the link itself, because exists() would follow it to the target, which is meant
    // to stay.
    EXPECT_FALSE(QFileInfo(settings).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/keep")));
    EXPECT_TRUE(QFileInfo::exists(decoy));
    // The tokens must be gone from the storage and from what the store hands out. An emptied
    // storage counts as holding none.
    EXPECT_FALSE(m_storage->load().value_or(StoredDeviceSession {}).tokens.has_value());
    EXPECT_FALSE(DeviceSessionStore::currentTokens());
}

TEST_F(UninstallerTest, RootDeletesOnlyTheInstalledApplicationFolder)
{
    struct Case
    {
        const char* name;
        QString folder;
        bool deleted;
    };
    const QString real = m_home.root() + QStringLiteral("/opt/vantrel");
    const QString link = m_home.root() + QStringLiteral("/opt/vantrel-link");
    const QString system = m_home.root() + QStringLiteral("/usr/bin");
    const QString empty = m_home.root() + QStringLiteral("/opt/vantrel-empty");
    // Both folders contain an executable program, so the name of the folder is what sets the
    // system folder apart.
    for (const auto& folder : {real, system}) {
        ShellHome::write(folder + QStringLiteral("/VantrelDesktopAgent"));
        QFile::setPermissions(folder + QStringLiteral("/VantrelDesktopAgent"), QFile::ReadOwner | QFile::ExeOwner);
    }
    QDir().mkpath(empty);
    ASSERT_TRUE(QFile::link(real, link));
    // The real folder comes last. Were it deleted earlier, the link would lead nowhere and
    // exists() would report it as gone although it had been left alone.
    const Case cases[] = {
        {"a symlink to it", link, false},
        {"a folder not named after the product", system, false},
        {"a folder without the program", empty, false},
        {"the folder itself", real, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_log->clear();
        auto env = environment(std::nullopt, 0);
        env.appFolder = c.folder;
        Uninstaller(env).moveAppToTrash();
        EXPECT_EQ(QFileInfo::exists(c.folder), !c.deleted);
        // A refusal leaves a message in the log, while a deletion that works is silent.
        EXPECT_EQ(m_log->messages().isEmpty(), c.deleted);
    }
    // Looks inside the folder as well, since the folder could remain while its contents were
    // deleted.
    EXPECT_TRUE(QFileInfo::exists(system + QStringLiteral("/VantrelDesktopAgent")));
}

TEST_F(UninstallerTest, AFolderAlreadyInATrashStaysWhereItIs)
{
    const QString trashed = m_home.home() + QStringLiteral("/.local/share/Trash/files/vantrel");
    QDir().mkpath(trashed);
    // Root and an ordinary user take different ways to get rid of the folder, and both must leave
    // this one alone.
    for (const uid_t user : {0u, 1000u}) {
        auto env = environment(std::nullopt, user);
        env.appFolder = trashed;
        Uninstaller(env).moveAppToTrash();
        EXPECT_TRUE(QFileInfo::exists(trashed));
    }
    // The folder holds no program, which in the test above makes root log a refusal. The empty log
    // shows that the trash is recognised before that check.
    EXPECT_TRUE(m_log->messages().isEmpty());
}

// A /proc-like tree: each process folder's "exe" links to its program.
TEST(ProcProcessControl, FindsTheExactExecutableOnly)
{
    ShellHome home;
    const QString proc = home.root() + QStringLiteral("/proc");
    const QString agent = QStringLiteral("/opt/vantrel/VantrelDesktopAgent");
    // Linux adds " (deleted)" to the link once the program's file is gone while it still runs, so
    // process 11 must count as the agent. The next two only begin with the same path, "self" is
    // not a process number, and 15 has no link at all.
    const std::pair<const char*, QString> processes[] = {
        {"10", agent},
        {"11", agent + QStringLiteral(" (deleted)")},
        {"12", agent + QStringLiteral("-helper")},
        {"13", QStringLiteral("/opt/vantrel/VantrelDesktopAgentX")},
        {"14", QStringLiteral("/usr/bin/sh")},
        {"self", agent},
        {"15", QString()},
    };
    for (const auto& [pid, exe] : processes) {
        QDir().mkpath(proc + u'/' + QLatin1String(pid));
        if (!exe.isEmpty()) {
            // The targets need not exist, because a symlink stores its target as plain text.
            ASSERT_TRUE(QFile::link(exe, proc + u'/' + QLatin1String(pid) + QStringLiteral("/exe")));
        }
    }

    EXPECT_EQ(ProcProcessControl(proc).processesRunning(agent), (QList<qint64> {10, 11}));
    // An empty path must match nothing; otherwise a process such as 15, whose program cannot be
    // read, could be taken for the one asked for.
    EXPECT_TRUE(ProcProcessControl(proc).processesRunning(QString()).isEmpty());
}

} // namespace
