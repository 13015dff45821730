/*
 * Drives a TunnelManager against a fake provider session, a virtual clock and an in-memory log,
 * and checks what it saves, starts, shows, logs and reports. The fixture hands the manager shared
 * pieces: the session records the calls it gets, activation requests pile up in a vector, and the
 * launch state goes to a settings file in a temporary folder. Time moves when a test advances the
 * clock, and coroutines go on when events are drained, so most checks follow one or the other.
 * Cases in a loop replace the session before they build the next manager. Two tables at the end
 * check the enable rule and the flap detector without a fixture.
 */
#include "agent/session/platform_texts.h"
#include "agent/session/tunnel_manager.h"

#include "agent/session/process_flags.h"
#include "platform/crash_reports/crash_record_store.h"
#include "platform/crash_reports/crash_reporter.h"
#include "platform/ipc/ipc_frame.h"
#include "platform/logging/logger.h"
#include "tests/agent/session/fake_tunnel_provider_session.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace vantrel {
namespace {

using Kind = TunnelControlError::Kind;
using test::FakeTunnelProviderSession;

const QString kUnreachableText = platformText(PlatformText::vpnSubsystemUnreachable);

// One crash-report client for the process, writing records into a folder the tests read.
class CrashRecordsEnvironment final : public ::testing::Environment
{
public:
    // Runs before the first test, so the shared reporter exists by the time a fixture lists its
    // records. The reporter is one per process, which is why its folder belongs to the environment
    // and not to a fixture.
    void SetUp() override
    {
        CrashReporter::startShared([this](CrashOptions& options) {
            options.endpoint.clear();
            options.enableCrashHandler = false;
            options.recordsDir = m_dir.path();
        });
        markCrashReportingStarted();
    }

    // Static, because the tests have no pointer to the environment: the folder is read back from
    // the options the shared reporter was started with.
    static QString dir() { return CrashReporter::shared()->options().recordsDir; }

private:
    QTemporaryDir m_dir;
};

// The registration has to happen before the tests run, so it is done by initialising a
// namespace-scope constant. GoogleTest takes ownership of the environment and deletes it, so
// nothing here may.
const auto* const kCrashRecords = ::testing::AddGlobalTestEnvironment(new CrashRecordsEnvironment);

// Counts the pending records whose bytes contain the text anywhere, so a tag or a piece of the
// message will do. A record that cannot be opened is not counted.
int crashReportsTagged(const QString& area)
{
    int count = 0;
    for (const QString& path : CrashRecordStore(CrashRecordsEnvironment::dir()).pending()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(area.toUtf8()))
            ++count;
    }
    return count;
}

// The defaults equal what an enable writes on a machine without a configuration, so the fresh
// enable test compares against them too. The flags give the other cases: (true, false) is enabled
// without on demand, (false, true) is disabled with on demand left on.
VPNConfiguration existingConfiguration(bool enabled = true, bool onDemand = true)
{
    VPNConfiguration configuration;
    configuration.enabled = enabled;
    configuration.onDemandEnabled = onDemand;
    configuration.onDemandRules = {VPNConfiguration::kConnectAlways};
    configuration.localizedDescription = u"Vantrel AI Blocker"_s;
    configuration.providerBundleIdentifier = u"ai.vantrel.Vantrel-Desktop-Agent.DNS"_s;
    configuration.serverAddress = u"198.18.0.1"_s;
    return configuration;
}

class TunnelManagerTest : public ::testing::Test
{
protected:
    // Also called by hand at the start of each case in EnableFailures, so that log lines and crash
    // records are counted for one case at a time.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_log->clear();
        setLogSink(m_log);
        // The records folder outlives each test, so records left by an earlier one would be added
        // to this one's counts.
        for (const QString& path : CrashRecordStore(CrashRecordsEnvironment::dir()).pending())
            QFile::remove(path);
    }

    // The order matters: the manager goes first, then the waits still open are released, and
    // draining lets the coroutines behind them run to their end without it. Looped tests call this
    // after each case; the extra run at the end of the test finds no manager, which reset()
    // allows.
    void TearDown() override
    {
        m_manager.reset();
        m_session->releaseWaiters();
        test::drainEvents();
    }

    // Builds a new manager on the current m_session, so a case that wants another session must
    // assign it before this call. The reference is good until the next call or until m_manager is
    // reset.
    TunnelManager& manager(ProtectionStatus initial = ProtectionStatus::off)
    {
        // The request is stored before it is answered, so m_requests counts it either way. With
        // m_activateAtOnce the activation finishes inside the submit call; without it the test
        // answers through the stored callbacks when it chooses.
        auto submit = [this](DaemonServiceRequest request) {
            m_requests.push_back(request);
            if (m_activateAtOnce)
                request.finished();
        };
        m_manager = std::make_unique<TunnelManager>(
            initial, TunnelManager::Dependencies {m_session, submit, &m_defaults, &m_clock});
        return *m_manager;
    }

    // Matches the level exactly and keeps the order of logging, so a whole list can be compared
    // and a notice does not turn up among the errors.
    QStringList tunnelLog(LogLevel level) const
    {
        QStringList lines;
        for (const auto& entry : m_log->entries()) {
            if (entry.category == u"tunnel"_s && entry.level == level)
                lines.append(entry.message);
        }
        return lines;
    }

    QTemporaryDir m_folder;
    // Declared after the folder because its path is taken from it; members are built in order of
    // declaration.
    QSettings m_defaults {m_folder.filePath(u"defaults.ini"_s), QSettings::IniFormat};
    // Moves the virtual clock on one second at a time, letting the woken tasks run.
    void advance(std::chrono::seconds seconds)
    {
        // Steps of one second matter for tasks that wait again after waking: the next wait has to
        // start at the second the task woke. A single jump of 60 s would let such a task wake
        // once, with its next wait counted from the end.
        for (int i = 0; i < seconds.count(); ++i) {
            m_clock.advance(1s);
            test::drainEvents();
        }
    }

    // The session and the manager are given this clock's address, so it is declared before both
    // and destroyed after them.
    VirtualClock m_clock;
    std::shared_ptr<FakeTunnelProviderSession> m_session = std::make_shared<FakeTunnelProviderSession>(&m_clock);
    std::shared_ptr<MemoryLogSink> m_log = std::make_shared<MemoryLogSink>();
    std::vector<DaemonServiceRequest> m_requests;
    bool m_activateAtOnce = true;
    // Declared last, so it is destroyed before everything it was given.
    std::unique_ptr<TunnelManager> m_manager;
};

// The whole path of a first enable: refresh finds nothing and settles on off, then the enable
// activates the extension, saves, starts and reloads. The stored launch state follows from off to
// on.
TEST_F(TunnelManagerTest, FreshEnableSavesTheConfigurationStartsTheTunnelAndReloads)
{
    auto& tunnel = manager();
    test::runTask(tunnel.refresh());
    EXPECT_EQ(tunnel.status(), ProtectionStatus::off);
    EXPECT_EQ(m_defaults.value(kLaunchProtectionKey).toString(), u"off"_s);

    // The refresh made calls of its own; clearing them leaves the enable's calls alone in the list
    // compared below.
    m_session->calls.clear();
    test::runTask(tunnel.enableProtection(true));

    ASSERT_EQ(m_session->saved.size(), 1u);
    EXPECT_EQ(m_session->saved.front(), existingConfiguration());
    // The order is part of the check: look for a configuration, save it, load again after the
    // save, start, and send the reload once the tunnel is up.
    EXPECT_EQ(m_session->calls, (QStringList {u"load"_s, u"save"_s, u"load"_s, u"start"_s, u"message reload"_s}));
    EXPECT_EQ(tunnel.status(), ProtectionStatus::on);
    EXPECT_EQ(tunnel.extensionState(), SystemExtensionState(SystemExtensionState::Kind::activated));
    EXPECT_EQ(tunnel.lastError(), std::nullopt);
    EXPECT_EQ(m_defaults.value(kLaunchProtectionKey).toString(), u"on"_s);

    // The extension is active now: the next enable asks for no activation.
    test::runTask(tunnel.enableProtection(true));
    EXPECT_EQ(m_requests.size(), 1u);
}

// A managed configuration is left as stored, and an automatic start is skipped when it is enabled
// with on demand set. With (true, false) or (false, true) the automatic start does go ahead, as it
// does when the user asks. An unmanaged one is saved each time. A tunnel that is already
// connecting or connected is not started again.
TEST_F(TunnelManagerTest, ManagedConfigurationIsNeverSavedAndAutomaticStartsLeaveOnDemandAlone)
{
    const struct
    {
        const char* name;
        bool managed;
        bool userInitiated;
        VPNConfiguration stored;
        TunnelConnectionStatus status;
        bool saves;
        bool starts;
    } cases[] = {
        {"managed, automatic, on demand", true, false, existingConfiguration(), TunnelConnectionStatus::disconnected,
            false, false},
        {"managed, user asks", true, true, existingConfiguration(), TunnelConnectionStatus::disconnected, false, true},
        {"managed, user asks, already connecting", true, true, existingConfiguration(),
            TunnelConnectionStatus::connecting, false, false},
        {"managed, automatic, on demand off", true, false, existingConfiguration(true, false),
            TunnelConnectionStatus::disconnected, false, true},
        {"managed, automatic, disabled", true, false, existingConfiguration(false, true),
            TunnelConnectionStatus::disconnected, false, true},
        {"unmanaged, automatic", false, false, existingConfiguration(), TunnelConnectionStatus::disconnected, true,
            true},
        {"unmanaged, already connected", false, true, existingConfiguration(), TunnelConnectionStatus::connected, true,
            false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_session = std::make_shared<FakeTunnelProviderSession>(&m_clock);
        m_session->stored = c.stored;
        m_session->status = c.status;
        auto& tunnel = manager();
        // The callback refers to the current case, which is fine because TearDown destroys the
        // manager before the loop moves on.
        tunnel.setManagedByMDM([&c] { return c.managed; });
        test::runTask(tunnel.enableProtection(c.userInitiated));
        EXPECT_EQ(m_session->calls.contains(u"save"_s), c.saves);
        EXPECT_EQ(m_session->calls.contains(u"start"_s), c.starts);
        // Beyond the missing save call, the stored configuration itself must be the one the case
        // put there.
        if (!c.saves) {
            EXPECT_EQ(m_session->stored, c.stored);
        }
        TearDown();
    }
}

// Sorts failures into three outcomes. A refusal sets the permission flag and leaves lastError
// empty, without a crash report. A refused save of a configuration that is already enabled is
// passed over and the start goes ahead. Other failures set lastError and make one report.
TEST_F(TunnelManagerTest, EnableFailures)
{
    const TunnelControlError refused {Kind::permissionDenied,
        u"Permission denied: this user may not change the "
        u"VPN configuration."_s};
    // The letter case row has Kind::failed and only the words "PERMISSION Denied" in its text, so
    // a refusal must be recognised by its message as well as by its kind. Its start counts as
    // made, since the error comes from the start itself. An unreachable daemon shows the fixed
    // text instead of its own "no answer".
    const struct
    {
        const char* name;
        std::optional<VPNConfiguration> stored;
        std::optional<TunnelControlError> loadError;
        std::optional<TunnelControlError> saveError;
        std::optional<TunnelControlError> startError;
        bool denied;
        std::optional<QString> lastError;
        bool starts;
        int enableReports;
    } cases[] = {
        {"refused save of a new configuration", std::nullopt, std::nullopt, refused, std::nullopt, true, std::nullopt,
            false, 0},
        {"refused save of an enabled configuration goes on", existingConfiguration(), std::nullopt, refused,
            std::nullopt, false, std::nullopt, true, 0},
        {"refused save of a disabled configuration", existingConfiguration(false), std::nullopt, refused, std::nullopt,
            true, std::nullopt, false, 0},
        {"permission denied in any letter case", existingConfiguration(), std::nullopt, std::nullopt,
            TunnelControlError {Kind::failed, u"start: PERMISSION Denied"_s}, true, std::nullopt, true, 0},
        {"daemon not answering", std::nullopt, TunnelControlError {Kind::unreachable, u"no answer"_s}, std::nullopt,
            std::nullopt, false, kUnreachableText, false, 1},
        {"other failure", existingConfiguration(), std::nullopt, TunnelControlError {Kind::failed, u"disk full"_s},
            std::nullopt, false, u"disk full"_s, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        m_session = std::make_shared<FakeTunnelProviderSession>(&m_clock);
        m_session->stored = c.stored;
        m_session->loadError = c.loadError;
        m_session->saveError = c.saveError;
        m_session->startError = c.startError;
        m_session->status = TunnelConnectionStatus::disconnected;
        auto& tunnel = manager();
        test::runTask(tunnel.enableProtection(true));
        EXPECT_EQ(tunnel.vpnPermissionDenied(), c.denied);
        EXPECT_EQ(tunnel.lastError(), c.lastError);
        EXPECT_EQ(m_session->calls.contains(u"start"_s), c.starts);
        // A reload without a start would mean the flow ran on after a failure that should have
        // ended it.
        EXPECT_FALSE(m_session->calls.contains(u"message reload"_s) && !c.starts);
        // One error line for each failure the user gets to see, whether as a refusal or as a text.
        // The refused save that goes on leaves none.
        EXPECT_EQ(tunnelLog(LogLevel::error).filter(u"enableProtection: "_s).size(), c.denied || c.lastError ? 1 : 0);
        EXPECT_EQ(crashReportsTagged(u"tunnel-enable"_s), c.enableReports);
        TearDown();
    }
}

// Unavailable says nothing about what the user wanted, so the "on" stored before the refresh has
// to survive it.
TEST_F(TunnelManagerTest, RefreshThatCannotReachTheDaemonIsUnavailableButKeepsTheStoredLaunchState)
{
    m_defaults.setValue(kLaunchProtectionKey, u"on"_s);
    m_session->loadError = TunnelControlError {Kind::unreachable, u"no answer"_s};
    auto& tunnel = manager(ProtectionStatus::on);
    test::runTask(tunnel.refresh());
    EXPECT_EQ(tunnel.status(), ProtectionStatus::unavailable);
    EXPECT_EQ(tunnel.lastError(), kUnreachableText);
    EXPECT_EQ(m_defaults.value(kLaunchProtectionKey).toString(), u"on"_s);
    // The log keeps the daemon's own words, while lastError holds the general text for the user.
    EXPECT_EQ(tunnelLog(LogLevel::error), QStringList {u"loadAllFromPreferences: no answer"_s});
    EXPECT_EQ(crashReportsTagged(u"tunnel-load"_s), 1);

    // A failed lookup at resume counts as configured, and nothing else happens.
    m_session->calls.clear();
    EXPECT_TRUE(test::runTask(tunnel.resumeProtectionIfConfigured()));
    EXPECT_EQ(m_session->calls, QStringList {u"load"_s});
}

// A lookup that succeeds and finds nothing is false, unlike the failed lookup above, and ends
// after the one load: no activation is requested.
TEST_F(TunnelManagerTest, ResumeWithoutAConfigurationEnablesNothing)
{
    auto& tunnel = manager();
    EXPECT_FALSE(test::runTask(tunnel.resumeProtectionIfConfigured()));
    EXPECT_TRUE(m_requests.empty());
    EXPECT_EQ(m_session->calls, QStringList {u"load"_s});
}

// Steps through an activation that needs an administrator: activating, awaiting approval,
// activated. An enable started before the approval shares the pending request, and the approval
// itself sets off one more enable.
TEST_F(TunnelManagerTest, ApprovalIsFollowedByOneAutomaticEnable)
{
    m_activateAtOnce = false;
    auto& tunnel = manager();
    QList<SystemExtensionState> states;
    QObject::connect(&tunnel, &TunnelManager::extensionStateChanged,
        [&](const SystemExtensionState& state) { states.append(state); });

    // A QCoro task runs at once up to its first real wait, so the request is already in m_requests
    // on the next line although nothing has been drained.
    auto first = tunnel.enableProtection(true);
    ASSERT_EQ(m_requests.size(), 1u);
    EXPECT_FALSE(TunnelManager::canEnableProtection(tunnel.status(), tunnel.extensionState()));
    // The need for approval ends the first enable without an error and before it touches the
    // configuration. The request stays open and is finished further down.
    m_requests.front().needsUserApproval();
    test::runTask(std::move(first));
    EXPECT_EQ(tunnel.extensionState(), SystemExtensionState(SystemExtensionState::Kind::awaitingApproval));
    EXPECT_EQ(tunnel.lastError(), std::nullopt);
    EXPECT_TRUE(m_session->calls.isEmpty());

    // A second enable while the administrator decides waits for the same request.
    auto second = tunnel.enableProtection(true);
    EXPECT_EQ(m_requests.size(), 1u);

    m_requests.front().finished();
    test::runTask(std::move(second));
    test::drainEvents();
    EXPECT_EQ(states,
        (QList<SystemExtensionState> {SystemExtensionState::Kind::activating,
            SystemExtensionState::Kind::awaitingApproval, SystemExtensionState::Kind::activated}));
    // The waiting enable and the one automatic enable after approval.
    EXPECT_EQ(m_session->calls.count(u"start"_s), 1);
    EXPECT_EQ(m_session->saved.size(), 2u);
    EXPECT_EQ(tunnel.status(), ProtectionStatus::on);
    // A further round of events shows that the automatic enable does not set off another.
    test::drainEvents();
    EXPECT_EQ(m_session->saved.size(), 2u);
}

// A dismissed authorization becomes a failed state with the setup text; the service's own
// "dismissed" is not shown. It makes one report, and the failed state still allows another try.
TEST_F(TunnelManagerTest, FailedActivationShowsItsTextAndEnablesNothing)
{
    m_activateAtOnce = false;
    auto& tunnel = manager();
    auto enable = tunnel.enableProtection(true);
    m_requests.front().failed({DaemonServiceError::Code::authorizationDismissed, u"dismissed"_s});
    test::runTask(std::move(enable));
    EXPECT_EQ(
        tunnel.extensionState(), SystemExtensionState::failed(platformText(PlatformText::serviceSetupInterrupted)));
    EXPECT_TRUE(m_session->calls.isEmpty());
    EXPECT_EQ(crashReportsTagged(u"system-extension"_s), 1);
    EXPECT_TRUE(TunnelManager::canEnableProtection(tunnel.status(), tunnel.extensionState()));
}

// Drives one failed start through the status observer: connecting, then off.
void failStart(FakeTunnelProviderSession& session)
{
    session.setStatus(TunnelConnectionStatus::connecting);
    session.setStatus(TunnelConnectionStatus::disconnected);
    // Lets the observer take in both changes, so the caller can check the log and lastError right
    // after the call.
    test::drainEvents();
}

// The failures come at 0, 4 and 8 s. The third lies within 10 s of the first, so it raises the
// text and the report. The fourth at 9 s belongs to the same streak, and a connection ends it.
TEST_F(TunnelManagerTest, RestartLoopIsReportedOnceAtTheThirdFailedStartWithinTheWindow)
{
    m_session->stored = existingConfiguration();
    m_session->status = TunnelConnectionStatus::disconnected;
    m_session->lastDisconnectError = u"provider exited"_s;
    auto& tunnel = manager();
    test::runTask(tunnel.refresh());

    // Not const, because the later check swaps the reason inside this same string.
    QString loopText = u"Protection keeps stopping as soon as it starts (provider exited). Reinstall the agent, "
                       u"or contact support@vantrel.ai."_s;
    failStart(*m_session);
    m_clock.advance(4s);
    failStart(*m_session);
    EXPECT_EQ(tunnel.lastError(), std::nullopt);
    m_clock.advance(4s);
    failStart(*m_session);
    EXPECT_EQ(tunnel.lastError(), loopText);
    EXPECT_EQ(crashReportsTagged(u"tunnel-restart-loop"_s), 1);
    // The 10s in the line is the length of the window; the three failures here took 8 s.
    const QString loopLine = u"tunnel is restarting in a loop (3 failed starts in 10s). The daemon keeps retrying a "
                             u"tunnel that cannot run. Last error: provider exited. Check journalctl -u "
                             u"vantrel-desktop-agent-dns for the daemon's lines about it."_s;
    EXPECT_EQ(tunnelLog(LogLevel::error).count(loopLine), 1);
    // Each failed start keeps its own line besides the one about the loop.
    EXPECT_EQ(tunnelLog(LogLevel::error).count(u"tunnel failed to start: provider exited"_s), 3);

    // A fourth within the streak sets the text again but reports nothing new; a refresh leaves it.
    m_session->lastDisconnectError = u"still failing"_s;
    m_clock.advance(1s);
    failStart(*m_session);
    EXPECT_EQ(tunnel.lastError(), loopText.replace(u"provider exited"_s, u"still failing"_s));
    EXPECT_EQ(crashReportsTagged(u"tunnel-restart-loop"_s), 1);
    // A refresh that succeeds must not wipe the loop text, or the user would lose the explanation
    // by looking at the status.
    test::runTask(tunnel.refresh());
    EXPECT_NE(tunnel.lastError(), std::nullopt);

    m_session->setStatus(TunnelConnectionStatus::connected);
    test::drainEvents();
    EXPECT_EQ(tunnel.status(), ProtectionStatus::on);
    EXPECT_EQ(tunnel.lastError(), std::nullopt);
    EXPECT_TRUE(tunnelLog(LogLevel::notice).contains(u"tunnel connected after a failure streak"_s));
}

// Going from connected straight to disconnected is a stop, not a failed start: it logs a notice
// and shows nothing. Only a drop from connecting counts towards the streak.
TEST_F(TunnelManagerTest, StreakWithoutADisconnectErrorUsesTheShorterTextAndAStopOnlyLogs)
{
    m_session->stored = existingConfiguration();
    m_session->status = TunnelConnectionStatus::connected;
    auto& tunnel = manager();
    test::runTask(tunnel.refresh());

    m_session->setStatus(TunnelConnectionStatus::disconnected);
    test::drainEvents();
    EXPECT_EQ(tunnelLog(LogLevel::notice), QStringList {u"tunnel stopped: no error reported"_s});
    EXPECT_EQ(tunnel.lastError(), std::nullopt);

    // The clock stands still, so the three failures fall on the same instant and are well inside
    // the window.
    for (int i = 0; i < 3; ++i)
        failStart(*m_session);
    EXPECT_EQ(tunnel.lastError(),
        u"Protection keeps stopping as soon as it starts. Reinstall the agent, or contact support@vantrel.ai."_s);
    // Looks the report up by its wording instead of its tag, which works because the whole record
    // is searched.
    EXPECT_EQ(crashReportsTagged(u"Tunnel restart loop"_s), 1);
}

// The manager begins as connecting and its refresh finds no configuration, so it goes to off
// without an error line or a text: with nothing set up there is no failure to tell the user about.
TEST_F(TunnelManagerTest, FailedStartWithoutAConfigurationIsCountedButNotShown)
{
    m_session->status = TunnelConnectionStatus::disconnected;
    auto& tunnel = manager(ProtectionStatus::connecting);
    test::runTask(tunnel.refresh());
    EXPECT_EQ(tunnel.status(), ProtectionStatus::off);
    EXPECT_TRUE(tunnelLog(LogLevel::error).isEmpty());
    EXPECT_EQ(tunnel.lastError(), std::nullopt);
}

// While the tunnel is connecting, the reload task finishes without sending anything. Once
// connected it sends, and the wait for an answer is bounded by kProviderMessageTimeout.
TEST_F(TunnelManagerTest, ReloadIsSentOnlyWhileConnectedAndASilentDaemonCannotHoldItUp)
{
    m_session->stored = existingConfiguration();
    m_session->status = TunnelConnectionStatus::connecting;
    auto& tunnel = manager();
    test::runTask(tunnel.refresh());
    test::runTask(tunnel.reloadProviderHostList());
    EXPECT_FALSE(m_session->calls.contains(u"message reload"_s));

    m_session->setStatus(TunnelConnectionStatus::connected);
    test::drainEvents();
    m_session->providerSilent = true;
    auto reload = tunnel.reloadProviderHostList();
    EXPECT_TRUE(m_session->calls.contains(u"message reload"_s));
    EXPECT_FALSE(reload.isReady());
    // Moving the clock by exactly the timeout must be enough to end the wait; one that ended later
    // would leave the task unfinished on the next line.
    m_clock.advance(TunnelManager::kProviderMessageTimeout);
    EXPECT_TRUE(reload.isReady());
    EXPECT_EQ(tunnelLog(LogLevel::error),
        QStringList {u"sendProviderMessage: the DNS filter service did not answer within 5 s"_s});
}

// The observer keeps one wait open at the daemon, which allows a limited number of outstanding
// requests. Neither repeated refreshes nor waits that run out may use up more than that one place.
TEST_F(TunnelManagerTest, TheStatusObserverStaysAnsweredThroughPopoverOpeningsAndQuietHours)
{
    m_session->stored = existingConfiguration();
    m_session->status = TunnelConnectionStatus::connected;
    auto& tunnel = manager();
    // Every popover opening refreshes, which starts a new watch; the old one must give its place back.
    for (int opening = 0; opening < 3 * kMaxOutstandingIpcRequests; ++opening) {
        test::runTask(tunnel.refresh());
        test::drainEvents();
        ASSERT_EQ(tunnel.status(), ProtectionStatus::on) << "opening " << opening;
    }
    EXPECT_EQ(m_session->placesHeld(), 1);

    // Hours without a change: each wait ends at the daemon's bound and the observer asks again.
    advance(std::chrono::duration_cast<std::chrono::seconds>(TunnelManager::kStatusWait) * 20);
    EXPECT_EQ(tunnel.status(), ProtectionStatus::on);
    EXPECT_EQ(m_session->placesHeld(), 1);
    test::runTask(tunnel.refresh());
    EXPECT_EQ(tunnel.lastError(), std::nullopt);

    // And the next change still arrives.
    m_session->setStatus(TunnelConnectionStatus::disconnected);
    test::drainEvents();
    EXPECT_EQ(tunnel.status(), ProtectionStatus::off);
}

// A daemon that keeps no wait of this agent must not be asked again at once: answered at once without news, or
// not at all, the observer pauses longer each time, and still learns of the next change.
TEST_F(TunnelManagerTest, TheStatusObserverBacksOffWhileTheDaemonKeepsNoWait)
{
    // Each row is a different way for a wait to fail: it returns at once without a change, it is
    // refused while the plain status still works, or no call works at all.
    const struct
    {
        const char* name;
        bool answeredAtOnce;
        bool waitsRefused;
        bool callsRefused;
    } cases[] = {
        {"the user's places are all taken", true, false, false},
        {"waits are refused, the status is answered", false, true, false},
        {"nothing is answered", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_session = std::make_shared<FakeTunnelProviderSession>(&m_clock);
        m_session->stored = existingConfiguration();
        m_session->status = TunnelConnectionStatus::connected;
        auto& tunnel = manager();
        test::runTask(tunnel.refresh());
        ASSERT_EQ(tunnel.status(), ProtectionStatus::on);

        // The trouble starts only after a good refresh. Releasing the open wait then makes the
        // observer ask again and meet it.
        m_session->waitsAnsweredAtOnce = c.answeredAtOnce;
        m_session->waitsRefused = c.waitsRefused;
        m_session->callsRefused = c.callsRefused;
        m_session->releaseWaiters();
        const int before = m_session->statusWaits;
        // The pauses are 2, 4, 8 and 16 s, then 30 s instead of 32, so a sixth request can fall on
        // the 60th second. That is why the bound below is 6.
        advance(60s);
        // Asked at 0, 2, 6, 14 and 30 s: twice the pause each time, up to 30 s.
        EXPECT_LE(m_session->statusWaits - before, 6);

        m_session->waitsAnsweredAtOnce = m_session->waitsRefused = m_session->callsRefused = false;
        // Assigned directly, not through setStatus, so no waiter is told. The observer has to find
        // the change by asking again, which it does after one longest pause at the latest.
        m_session->status = TunnelConnectionStatus::disconnected;
        advance(TunnelManager::kStatusRetryLimit);
        EXPECT_EQ(tunnel.status(), ProtectionStatus::off);
        // The same order as in TearDown, so that nothing of this case is still waiting when the
        // next one replaces the session.
        m_manager.reset();
        m_session->releaseWaiters();
        test::drainEvents();
    }
}

// Destroys the manager while a flow is suspended in a daemon call, then lets the call return. The
// rest of the coroutine must notice that the manager is gone and finish without touching it.
TEST_F(TunnelManagerTest, TheManagerMayGoWhileAnyOfItsFlowsWaits)
{
    const struct
    {
        const char* name;
        TunnelConnectionStatus status;
        // Resume yields a bool, so its row wraps it in a coroutine that drops the result. That
        // wrapper uses the manager before its co_await and not after, since the reference may be
        // dead by then.
        std::function<QCoro::Task<>(TunnelManager&)> start;
    } flows[] = {
        {"refresh", TunnelConnectionStatus::connected, [](TunnelManager& tunnel) { return tunnel.refresh(); }},
        {"enable", TunnelConnectionStatus::disconnected,
            [](TunnelManager& tunnel) { return tunnel.enableProtection(true); }},
        {"resume", TunnelConnectionStatus::disconnected,
            [](TunnelManager& tunnel) -> QCoro::Task<> { co_await tunnel.resumeProtectionIfConfigured(); }},
        {"reload", TunnelConnectionStatus::connected,
            [](TunnelManager& tunnel) { return tunnel.reloadProviderHostList(); }},
    };
    for (const auto& flow : flows) {
        SCOPED_TRACE(flow.name);
        m_session = std::make_shared<FakeTunnelProviderSession>(&m_clock);
        m_session->stored = existingConfiguration();
        // The manager goes while the n-th call of the flow waits for the daemon, for every n.
        for (int heldCall = 0; heldCall < 8; ++heldCall) {
            m_session->setStatus(flow.status);
            auto& tunnel = manager();
            // Run before calls are held, so it completes and leaves a status observer running as
            // in normal use.
            test::runTask(tunnel.refresh());
            m_session->holdCallsAfter(heldCall);
            auto running = flow.start(tunnel);
            test::drainEvents();
            m_manager.reset();
            m_session->releaseCalls();
            test::drainEvents();
            // A flow still unfinished here would be stuck on a wait that nobody will end.
            EXPECT_TRUE(running.isReady()) << "held call " << heldCall;
        }
        TearDown();
    }
}

// Removal works on the session alone, without a manager. The tunnel is stopped before its
// configuration is removed, and when the load fails neither step is tried.
TEST_F(TunnelManagerTest, RemovalStopsAndRemovesTheConfiguration)
{
    m_session->stored = existingConfiguration();
    m_session->status = TunnelConnectionStatus::connected;
    test::runTask(TunnelManager::removeConfiguration(m_session));
    EXPECT_EQ(m_session->calls, (QStringList {u"load"_s, u"stop"_s, u"remove"_s}));
    EXPECT_EQ(m_session->stored, std::nullopt);

    m_session->calls.clear();
    m_session->loadError = TunnelControlError {Kind::unreachable, u"no answer"_s};
    test::runTask(TunnelManager::removeConfiguration(m_session));
    EXPECT_EQ(m_session->calls, QStringList {u"load"_s});
}

// Goes through all 30 pairs of five statuses and six extension states. Six of them allow an
// enable: off or stopping, each with failed, unknown or activated. A new enum value has to be
// added to these lists by hand to be covered.
TEST(CanEnableProtection, Table)
{
    using S = SystemExtensionState::Kind;
    const ProtectionStatus allStatuses[] = {ProtectionStatus::off, ProtectionStatus::connecting, ProtectionStatus::on,
        ProtectionStatus::stopping, ProtectionStatus::unavailable};
    const S allStates[] = {S::failed, S::unknown, S::activating, S::awaitingApproval, S::activated, S::rebootRequired};
    for (const auto status : allStatuses) {
        for (const auto state : allStates) {
            SCOPED_TRACE(rawValue(status).toStdString() + " " + std::to_string(int(state)));
            const bool statusAllows = status == ProtectionStatus::off || status == ProtectionStatus::stopping;
            const bool stateAllows = state == S::failed || state == S::unknown || state == S::activated;
            EXPECT_EQ(TunnelManager::canEnableProtection(status, state), statusAllows && stateAllows);
        }
    }
}

// Three failures less than 10 s apart raise the loop once. With 0, 4, 8, 9 the third call returns
// true and the fourth false. With 0, 5, 10 the first is exactly 10 s old at the third, so two are
// left. With 20, 0, 1 the clock went back, and the failure that now lies ahead still counts.
TEST(TunnelFlapDetector, CountsOnlyFailuresWithinTheWindow)
{
    const struct
    {
        const char* name;
        // Offsets in the order they are recorded, which need not be ascending; loops holds the
        // expected return value of each call.
        std::vector<int> seconds;
        std::vector<bool> loops;
    } cases[] = {
        {"third within 10 s, fourth does not raise again", {0, 4, 8, 9}, {false, false, true, false}},
        {"spread out", {0, 6, 12}, {false, false, false}},
        {"exactly 10 s is no longer recent", {0, 5, 10}, {false, false, false}},
        {"a date in the future counts", {20, 0, 1}, {false, false, true}},
    };
    // One fixed UTC instant as the base keeps the machine's clock and time zone out of the result.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TunnelFlapDetector detector;
        std::vector<bool> loops;
        for (const int second : c.seconds)
            loops.push_back(detector.recordFailedStart(start.addSecs(second)));
        EXPECT_EQ(loops, c.loops);
    }
}

} // namespace
} // namespace vantrel
