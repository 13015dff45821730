/*
 * Drives the set-up, replacement and removal of the daemon without a real helper or real waiting.
 * A fake service collects the requests, and each test answers them by calling their callbacks; a
 * virtual clock triggers the time limits. The usual order is to start an operation, check what was
 * submitted, answer it or advance the clock, and then run the task or drain the events. Draining
 * matters because resumed coroutines may do their work only once the event loop has turned.
 */
#include "agent/session/platform_texts.h"
#include "agent/session/system_extension_activator.h"
#include "agent/session/system_extension_deactivator.h"
#include "agent/session/system_extension_inventory.h"
#include "agent/session/system_extension_service.h"
#include "agent/session/system_extension_settings.h"
#include "core/kit/build_settings.h"
#include "platform/desktop/url_opener.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace vantrel {
namespace {

using Code = DaemonServiceError::Code;
using Kind = SystemExtensionState::Kind;

// Keeps every request so a test answers it when it likes; reports an installed daemon from a script.
class FakeDaemonService final : public DaemonServiceManager
{
public:
    // Answered requests stay in the list, so its size counts submissions, and one request can be
    // given an approval first and its end later.
    std::vector<DaemonServiceRequest> requests;
    std::optional<InstalledDaemon> installed;
    // While true, installedDaemon() suspends until release() is called, like a query that hangs.
    bool silent = false;

    void submit(DaemonServiceRequest request) override { requests.push_back(std::move(request)); }

    QCoro::Task<std::optional<InstalledDaemon>> installedDaemon() override
    {
        if (silent)
            co_await m_never;
        // A member named in a co_return is moved from under GCC 12.
        const auto answer = installed;
        co_return answer;
    }

    // Lets a hanging query run to its end while the fake still exists.
    void release() { m_never.set(true); }

private:
    OneShot<bool> m_never;
};

TEST(SystemExtensionActivator, CallersShareOneRequestAndApprovalLeavesItOutstanding)
{
    FakeDaemonService service;
    // The activator reaches the service only through this function, which holds the fake by
    // reference, so the fake is declared first and outlives it.
    SystemExtensionActivator activator([&](DaemonServiceRequest request) { service.submit(std::move(request)); });
    QList<SystemExtensionState> reported;
    activator.setOnStateChange([&](SystemExtensionState state) { reported.append(state); });

    auto first = activator.activate();
    auto second = activator.activate();
    // Differs from activate() in what ends the wait: activate() also returns when approval is
    // needed, while this one waits for the request to finish or fail. All three calls join the
    // same request.
    auto toEnd = activator.activateToEnd();
    ASSERT_EQ(service.requests.size(), 1u);
    service.requests.front().needsUserApproval();
    EXPECT_EQ(test::runTask(std::move(first)), SystemExtensionState(Kind::awaitingApproval));
    EXPECT_EQ(test::runTask(std::move(second)), SystemExtensionState(Kind::awaitingApproval));
    EXPECT_FALSE(toEnd.isReady()) << "an approval on the way is not the end";

    // This caller arrives after the approval was reported. It is not handed that state again but
    // waits with toEnd for the final one.
    auto later = activator.activate();
    EXPECT_EQ(service.requests.size(), 1u) << "no new request while the administrator decides";
    EXPECT_FALSE(later.isReady());
    service.requests.front().finished();
    EXPECT_EQ(test::runTask(std::move(later)), SystemExtensionState(Kind::activated));
    EXPECT_EQ(test::runTask(std::move(toEnd)), SystemExtensionState(Kind::activated));
    // Each change is reported once, however many callers wait: four callers, three entries.
    EXPECT_EQ(reported, (QList<SystemExtensionState> {Kind::activating, Kind::awaitingApproval, Kind::activated}));

    // The request has ended: the next activation submits a new one.
    auto again = activator.activate();
    EXPECT_EQ(service.requests.size(), 2u);
    // The helper's own words are not shown to the user; the failed state carries the platform text
    // for this code.
    service.requests.back().failed({Code::helperFailed, u"vantrel-daemon-service activate exited with status 1."_s});
    EXPECT_EQ(
        test::runTask(std::move(again)), SystemExtensionState::failed(platformText(PlatformText::serviceSetupFailed)));
}

TEST(SystemExtensionErrorMessage, Table)
{
    const QString damaged
        = u"This copy of Vantrel AI Blocker is damaged. Reinstall the vantrel-desktop-agent package from vantrel.ai."_s;
    const struct
    {
        Code code;
        QString text;
    } cases[] = {
        {Code::notInstalled, damaged},
        {Code::wrongBuild, damaged},
        {Code::authorizationDismissed, platformText(PlatformText::serviceSetupInterrupted)},
        {Code::notAuthorized, platformText(PlatformText::serviceNotAuthorized)},
        {Code::helperFailed, platformText(PlatformText::serviceSetupFailed)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toText(c.code).toStdString());
        // The description equals none of the expected texts, so a match proves that the code alone
        // selects the message.
        EXPECT_EQ(systemExtensionErrorMessage({c.code, u"the description"_s}), c.text);
    }
}

TEST(SystemExtensionDeactivator, FirstOfAnswerAndTimeOutWins)
{
    // An error can still be a success here: with notInstalled there is nothing left to remove, so
    // the outcome is removed with an empty text. Other errors keep the code and the description,
    // so notAuthorized with "no" becomes "notAuthorized: no".
    const struct
    {
        const char* name;
        std::optional<DaemonServiceError> error;
        SystemExtensionDeactivator::Outcome outcome;
    } cases[] = {
        {"removed", std::nullopt, {SystemExtensionDeactivator::Outcome::Kind::removed, {}}},
        {"nothing installed counts as removed", DaemonServiceError {Code::notInstalled, u"gone"_s},
            {SystemExtensionDeactivator::Outcome::Kind::removed, {}}},
        {"refused", DaemonServiceError {Code::notAuthorized, u"no"_s},
            {SystemExtensionDeactivator::Outcome::Kind::failed, u"notAuthorized: no"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This clock is never advanced, so only the answer can settle the outcome.
        VirtualClock clock;
        FakeDaemonService service;
        SystemExtensionDeactivator deactivator(
            [&](DaemonServiceRequest request) { service.submit(std::move(request)); }, 180s, &clock);
        auto outcome = deactivator.deactivate();
        ASSERT_EQ(service.requests.size(), 1u);
        EXPECT_EQ(service.requests.front().action, DaemonServiceRequest::Action::deactivate);
        if (c.error)
            service.requests.front().failed(*c.error);
        else
            service.requests.front().finished();
        EXPECT_EQ(test::runTask(std::move(outcome)), c.outcome);
        // The cancelled time-out leaves the clock only once its wake-up has run.
        test::drainEvents();
    }

    VirtualClock clock;
    FakeDaemonService service;
    SystemExtensionDeactivator deactivator(
        [&](DaemonServiceRequest request) { service.submit(std::move(request)); }, 180s, &clock);
    auto outcome = deactivator.deactivate();
    // Exactly the limit given above is enough: the time-out fires at 180 seconds, not after them.
    clock.advance(180s);
    EXPECT_EQ(test::runTask(std::move(outcome)).kind, SystemExtensionDeactivator::Outcome::Kind::timedOut);
    // The late answer finds the outcome already delivered. Its callback must still be callable and
    // must do no harm.
    service.requests.front().finished();
    test::drainEvents();
}

TEST(SystemExtensionInventory, ReportsTheInstalledBuildOnlyWhileItsUnitIsEnabled)
{
    const struct
    {
        const char* name;
        std::optional<InstalledDaemon> installed;
        QStringList builds;
    } cases[] = {
        {"enabled", InstalledDaemon {u"41"_s, true}, {u"41"_s}},
        {"installed, not enabled", InstalledDaemon {u"41"_s, false}, {}},
        {"nothing installed", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDaemonService service;
        service.installed = c.installed;
        SystemExtensionInventory inventory(&service);
        EXPECT_EQ(test::runTask(inventory.enabledBuilds(10s)), c.builds);
        test::drainEvents();
    }

    VirtualClock clock;
    FakeDaemonService service;
    service.silent = true;
    // A build is set although the query hangs, so the empty list below can only come from the time
    // limit and not from a missing daemon.
    service.installed = InstalledDaemon {u"41"_s, true};
    SystemExtensionInventory inventory(&service, &clock);
    auto builds = inventory.enabledBuilds(10s);
    clock.advance(10s);
    EXPECT_EQ(test::runTask(std::move(builds)), QStringList());
    // The time-out ends the wait but not the query, which is still suspended inside the fake. It
    // has to finish before the fake goes out of scope.
    service.release();
    test::drainEvents();
}

TEST(ReplaceExtensionBeforeRemoval, ActivatesThisBuildOverAnotherAndWaitsOutTheApproval)
{
    FakeDaemonService service;
    service.installed = InstalledDaemon {u"another build"_s, true};
    const auto submit = [&](DaemonServiceRequest request) { service.submit(std::move(request)); };
    // Asks the inventory first and submits an activation only if an enabled build differs from
    // this one.
    auto replacing = replaceExtensionBeforeRemoval(SystemExtensionInventory(&service), submit);
    test::drainEvents();
    ASSERT_EQ(service.requests.size(), 1u);
    EXPECT_EQ(service.requests.front().action, DaemonServiceRequest::Action::activate);
    // The helper runs until the administrator decides: the removal must not start beside it.
    service.requests.front().needsUserApproval();
    test::drainEvents();
    EXPECT_FALSE(replacing.isReady());
    service.requests.front().finished();
    test::drainEvents();
    EXPECT_TRUE(replacing.isReady());

    service.requests.clear();
    // The enabled build now equals this one. The task completes although nobody answers a request,
    // so it has nothing to wait for.
    service.installed = InstalledDaemon {QLatin1String(build::kBuildNumber), true};
    test::runTask(replaceExtensionBeforeRemoval(SystemExtensionInventory(&service), submit));
    EXPECT_TRUE(service.requests.empty()) << "this build is enabled already";
}

TEST(EmbeddedBuildDiffers, Table)
{
    // A difference needs something on both sides, so an empty list or an unknown embedded build
    // gives false. One deviating entry is enough: 7 and 6 against 7 gives true.
    const struct
    {
        const char* name;
        QStringList builds;
        std::optional<QString> embedded;
        bool differs;
    } cases[] = {
        {"all equal", {u"7"_s, u"7"_s}, u"7"_s, false},
        {"none enabled", {}, u"7"_s, false},
        {"embedded unknown", {u"6"_s}, std::nullopt, false},
        {"one differs next to an equal one", {u"7"_s, u"6"_s}, u"7"_s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(embeddedBuildDiffers(c.builds, c.embedded), c.differs);
    }
}

// Places the service between a scripted daemon, which says what build is running, and the fake
// helper, which says what is installed. The service counts 12 as its own build, so 11 in these
// tests is an older daemon.
class SystemExtensionServiceTest : public ::testing::Test
{
protected:
    // The daemon's answers to the status call, one per ask; none once they run out.
    QList<std::optional<QString>> m_running;
    int m_asks = 0;
    VirtualClock m_clock;
    std::shared_ptr<FakeDaemonService> m_daemons = std::make_shared<FakeDaemonService>();
    // Declared last because it is built from the members above and has to be destroyed before
    // them.
    SystemExtensionService m_service {
        m_daemons, [this]() -> QCoro::Task<std::optional<QString>> { return answer(this); }, u"12"_s, &m_clock};

    // A static function with the fixture as its argument keeps that pointer in the coroutine
    // itself. A coroutine lambda would instead read its captures from the lambda object, which may
    // be gone when it resumes.
    static QCoro::Task<std::optional<QString>> answer(SystemExtensionServiceTest* test)
    {
        ++test->m_asks;
        co_return test->m_running.isEmpty() ? std::nullopt : test->m_running.takeFirst();
    }

    struct Answers
    {
        bool approval = false;
        bool finished = false;
        std::optional<DaemonServiceError> error;
    };

    // The callbacks write to answers by reference, so it has to live for as long as one of them
    // may be called.
    DaemonServiceRequest request(Answers& answers)
    {
        return {DaemonServiceRequest::Action::activate, [&answers] { answers.approval = true; },
            [&answers] { answers.finished = true; }, [&answers](DaemonServiceError e) { answers.error = e; }};
    }
};

TEST_F(SystemExtensionServiceTest, ADaemonAlreadyRunningThisBuildNeedsNoHelper)
{
    // The build matches on the first ask, so the request finishes without the clock moving.
    m_running = {u"12"_s};
    Answers answers;
    m_service.submit(request(answers));
    test::drainEvents();
    EXPECT_TRUE(answers.finished);
    EXPECT_TRUE(m_daemons->requests.empty());
}

TEST_F(SystemExtensionServiceTest, ActivationFinishesOnceTheDaemonAnswersWithThisBuild)
{
    // The first 11 sends the request to the helper, as nothing is installed. The rest is read
    // while confirming: silence and the old build both mean asking again, and 12 ends the wait
    // within two intervals.
    m_running = {u"11"_s, std::nullopt, u"11"_s, u"12"_s};
    Answers answers;
    m_service.submit(request(answers));
    test::drainEvents();
    ASSERT_EQ(m_daemons->requests.size(), 1u);
    m_daemons->requests.front().needsUserApproval();
    // The approval is passed on to the caller at once, while the helper is still busy.
    EXPECT_TRUE(answers.approval);
    m_daemons->requests.front().finished();
    EXPECT_FALSE(answers.finished) << "the unit is enabled, but the old daemon still answers";
    m_clock.advance(SystemExtensionService::kConfirmInterval * 2);
    test::drainEvents();
    EXPECT_TRUE(answers.finished);
    EXPECT_EQ(answers.error, std::nullopt);
}

TEST_F(SystemExtensionServiceTest, ADaemonThatNeverAnswersWithThisBuildFails)
{
    Answers answers;
    m_service.submit(request(answers));
    test::drainEvents();
    m_daemons->requests.front().finished();
    // No answers are scripted, so the daemon stays silent for the whole window. The request then
    // fails with wrongBuild even though the helper reported success.
    m_clock.advance(SystemExtensionService::kConfirmWindow);
    test::drainEvents();
    EXPECT_FALSE(answers.finished);
    ASSERT_TRUE(answers.error);
    EXPECT_EQ(answers.error->code, Code::wrongBuild);
}

TEST_F(SystemExtensionServiceTest, AnOlderDaemonRightAfterAnUpgradeGetsItsTimeWithoutAnAdministrator)
{
    // This build is installed and enabled; the package restarts the daemon a few seconds later.
    m_daemons->installed = InstalledDaemon {u"12"_s, true};
    // The first answer is read on submit and the other three within three intervals. Neither the
    // old build nor the silence in between sends the request to the helper, because the right
    // build is already installed and enabled.
    m_running = {u"11"_s, u"11"_s, std::nullopt, u"12"_s};
    Answers answers;
    m_service.submit(request(answers));
    test::drainEvents();
    EXPECT_FALSE(answers.finished);
    m_clock.advance(SystemExtensionService::kConfirmInterval * 3);
    test::drainEvents();
    EXPECT_TRUE(answers.finished);
    EXPECT_TRUE(m_daemons->requests.empty()) << "no administrator is asked to start what the package starts";
    EXPECT_EQ(answers.error, std::nullopt);
}

TEST_F(SystemExtensionServiceTest, OnlyADaemonThatStaysOldPastItsTimeGoesToTheHelper)
{
    const struct
    {
        const char* name;
        std::optional<InstalledDaemon> installed;
        // How long the old daemon is given before the helper is asked. Zero means at once, since
        // waiting helps only when this build is installed and enabled.
        std::chrono::seconds helperAfter;
    } cases[] = {
        {"this build installed, the old one keeps answering", InstalledDaemon {u"12"_s, true},
            SystemExtensionService::kConfirmWindow},
        {"another build installed", InstalledDaemon {u"11"_s, true}, {}},
        {"this build installed but not enabled", InstalledDaemon {u"12"_s, false}, {}},
        {"nothing installed", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so requests left from the previous case would spoil the
        // count.
        m_daemons->requests.clear();
        m_daemons->installed = c.installed;
        // A long run of old answers, because an exhausted script would look like a silent daemon
        // instead of an old one.
        m_running = QList<std::optional<QString>>(100, u"11"_s);
        Answers answers;
        m_service.submit(request(answers));
        test::drainEvents();
        if (c.helperAfter.count() > 0) {
            EXPECT_TRUE(m_daemons->requests.empty());
            m_clock.advance(c.helperAfter);
            test::drainEvents();
        }
        // The helper has the request but has not answered it, so the caller has heard of neither
        // success nor failure.
        EXPECT_EQ(m_daemons->requests.size(), 1u);
        EXPECT_FALSE(answers.finished);
        EXPECT_EQ(answers.error, std::nullopt);
    }
}

TEST(OpenExtensionSettings, OpensTheHelpPageUnderTheWebOrigin)
{
    struct Opener final : UrlOpener
    {
        QList<QUrl> opened;
        bool open(const QUrl& url) override
        {
            // Nothing is really opened: the address is recorded, and the test compares only this
            // list.
            opened.append(url);
            return false;
        }
    } opener;
    // The origin has to be in place before the call that builds the address. It is removed right
    // after, as the environment is shared by all tests of the process.
    qputenv("VANTREL_WEB_ORIGIN", "https://origin.test");
    openExtensionSettings(&opener);
    qunsetenv("VANTREL_WEB_ORIGIN");
    EXPECT_EQ(opener.opened, QList<QUrl> {QUrl(u"https://origin.test/help/desktop-agent/dns-filter"_s)});
}

} // namespace
} // namespace vantrel
