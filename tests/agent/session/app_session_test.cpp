/*
 * Drives an AppSession against an HTTP emulator, a realtime gateway and fake extension, enroller
 * and storage objects held by the fixture, and checks both what the session publishes and what
 * reached each of them. Tokens, defaults and caches have to be in place before makeSession,
 * because the session takes its first state from them. Coroutines are run to their end with
 * runTask, while work that the session starts by itself is awaited with spinUntil or by moving the
 * fixture's clock with advance. The emulator's request counts show whether a step sent a call or
 * held it back.
 */
#include "agent/session/access_request_api.h"
#include "agent/session/platform_texts.h"
#include "agent/session/standard_defaults.h"
#include "core/shared_suite.h"
#include "tests/agent/session/app_session_fixture.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace vantrel {
namespace {

using Destination = EntitlementGate::Destination;

// The emulator looks up counts, delays and injected replies by these paths. If one differed from
// the path the client really calls, a check for zero requests would pass for the wrong reason.
const QString kRequestsPath = u"/api/device/access-requests"_s;
const QString kVendorsPath = u"/api/ai-vendors"_s;
const QString kTokenPath = u"/api/device-auth/token"_s;

// Builds one request as the service sends it; the same object feeds the emulator's list and
// DeviceAccessRequest::fromJson. Without resolvedAt the key is left out altogether, as for a
// request that is still pending. The requestedAt value is the same for each item, so tests tell
// items apart by id and status.
QJsonObject requestItem(const QString& id, const QString& status, std::optional<QDateTime> resolvedAt = {})
{
    QJsonObject item {{u"id"_s, id}, {u"hostname"_s, u"chat.example"_s}, {u"duration"_s, u"1h"_s},
        {u"status"_s, status}, {u"requestedAt"_s, u"2030-01-01T00:00:00Z"_s}};
    if (resolvedAt)
        item.insert(u"resolvedAt"_s, resolvedAt->toString(Qt::ISODate));
    return item;
}

// Keeps the order of the list, so comparing the result also checks the order in which the session
// shows its requests.
QStringList idsOf(const QList<DeviceAccessRequest>& requests)
{
    QStringList ids;
    for (const DeviceAccessRequest& request : requests)
        ids.append(request.id);
    return ids;
}

class AppSessionTest : public test::AppSessionFixture
{
protected:
    // Asks whether the key exists, not whether the list has entries: a stored empty list would
    // still count as held.
    bool suiteHoldsRequests() const { return m_suite->data(suite_keys::kAccessRequestsJSON).has_value(); }
};

// Constructs sessions without running bootstrap, so whatever is checked here comes from local
// stores alone and no reply of the service can hide a wrong first state.
TEST_F(AppSessionTest, StartsFromWhatTheComputerHolds)
{
    struct Case
    {
        const char* name;
        bool tokens;
        // An empty optional leaves the key unset, which is a different case from a stored text
        // that is not recognised.
        std::optional<QString> storedProtection;
        Destination destination;
        ProtectionStatus status;
    };
    // The destination follows the tokens alone, while a recognised stored status wins over them:
    // "stopping" without tokens still gives onboarding together with stopping. "On" is not
    // recognised, so that row ends like the one above it, with connecting because there are
    // tokens.
    const Case cases[] = {
        {"new computer", false, std::nullopt, Destination::onboarding, ProtectionStatus::off},
        {"tokens without launch defaults", true, std::nullopt, Destination::main, ProtectionStatus::connecting},
        {"unknown stored status", true, u"On"_s, Destination::main, ProtectionStatus::connecting},
        {"stored status", false, u"stopping"_s, Destination::onboarding, ProtectionStatus::stopping},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Defaults and storage are shared by the whole loop, and DeviceSessionStore is reached
        // through static functions. Both are emptied and the storage is installed again before
        // storeLink, or the tokens of one case could decide the destination of the next.
        m_defaults->clear();
        m_storage->setStored(std::nullopt);
        DeviceSessionStore::replaceSessionStorage(m_storage);
        if (c.tokens)
            storeLink();
        if (c.storedProtection)
            m_defaults->setValue(kLaunchProtectionKey, *c.storedProtection);

        AppSession& session = makeSession(false);
        EXPECT_EQ(session.destination(), c.destination);
        EXPECT_EQ(session.isLinked(), c.tokens);
        EXPECT_EQ(session.catalogLoadState(), CatalogLoadState::loading);
        EXPECT_FALSE(session.requestsReady());
        EXPECT_EQ(session.tunnel().status(), c.status);
        EXPECT_FALSE(session.opensAtLinkWall());
    }

    // The caches of the app-group suite come back at the next start.
    const QList<DeviceAccessRequest> cached {DeviceAccessRequest::fromJson(requestItem(u"r1"_s, u"pending"_s))};
    saveCachedAccessRequests(cached, m_suite.get());
    m_suite->setData(suite_keys::kVendorsJSON, QJsonDocument(m_emulator.state().vendors).toJson());
    // The last case stored no tokens, so the caches are shown even without a link. The catalog
    // counts as ready straight from the cache, before any refresh has run.
    AppSession& restored = makeSession(false);
    EXPECT_EQ(restored.catalogLoadState(), CatalogLoadState::ready);
    EXPECT_EQ(restored.vendors().size(), 1);
    EXPECT_EQ(restored.requests(), cached);
    EXPECT_TRUE(restored.requestsReady());
}

// Without a link there is nothing to hand over, no request list to fetch and no realtime
// connection to open; the catalog is loaded all the same, since it needs no link.
TEST_F(AppSessionTest, BootstrapOfAnUnlinkedUnmanagedComputerEndsWithTheCatalog)
{
    AppSession& session = makeSession();
    test::runTask(session.bootstrap());
    EXPECT_EQ(session.catalogLoadState(), CatalogLoadState::ready);
    EXPECT_EQ(session.vendors().size(), 1);
    EXPECT_FALSE(session.isLinked());
    EXPECT_EQ(m_emulator.receivedCount(kRequestsPath), 0);
    EXPECT_TRUE(m_extension->adopted.isEmpty());
    EXPECT_EQ(m_gateway.openConnections(), 0);

    // It runs once per process.
    test::runTask(session.bootstrap());
    // Both counters span the two bootstrap calls, so a value of one means that the second call
    // neither asked the extension again nor fetched the catalog again.
    EXPECT_EQ(m_extension->statusCalls, 1);
    EXPECT_EQ(m_emulator.receivedCount(kVendorsPath), 1);
}

TEST_F(AppSessionTest, BootstrapOfALinkedComputerLoadsEverythingAndHandsTheSessionOver)
{
    storeLink();
    configureTunnel();
    // With this answer the extension takes the session over, which is what later removes the
    // agent's own tokens.
    m_extension->adoptAnswer = u"saved"_s;
    m_emulator.state().accessRequests.items = QJsonArray {requestItem(u"r1"_s, u"pending"_s)};

    AppSession& session = makeSession();
    // A popover opened meanwhile waits for the one run.
    auto opening = session.popoverOpened();
    // The popover's task has already been started and is awaited only after bootstrap has ended,
    // so both have finished before the checks begin.
    test::runTask(session.bootstrap());
    test::runTask(std::move(opening));

    EXPECT_TRUE(session.isLinked());
    EXPECT_EQ(idsOf(session.requests()), QStringList {u"r1"_s});
    EXPECT_TRUE(session.requestsReady());
    // The gateway sees the connection on its own schedule, which may be after bootstrap returns,
    // so the count is awaited instead of read once.
    EXPECT_TRUE(test::spinUntil([&] { return m_gateway.openConnections() == 1; }));
    EXPECT_EQ(session.tunnel().status(), ProtectionStatus::on);
    ASSERT_FALSE(m_extension->adopted.isEmpty());
    // The hand-over moves ownership: the agent's stored tokens are gone and a token broker stands
    // in for them, yet the session still counts as linked.
    EXPECT_FALSE(DeviceSessionStore::loadStoredTokens());
    EXPECT_TRUE(DeviceSessionStore::currentTokenBroker());
    EXPECT_TRUE(m_defaults->value(defaults_keys::kLaunchIsLinked).toBool());
    EXPECT_EQ(session.unseenResolutionCount(), 0);
}

TEST_F(AppSessionTest, BootstrapResetsALinkTheDaemonNoLongerHolds)
{
    // Only the launch default claims a link here, as storeLink is not called. The session believes
    // it until bootstrap has read the extension's status.
    m_defaults->setValue(defaults_keys::kLaunchIsLinked, true);
    m_defaults->setValue(defaults_keys::kBadgeSeenAt, 5.0);
    m_extension->status = AgentExtensionStatus {false, u"1"_s, std::nullopt};

    AppSession& session = makeSession();
    // Secures the starting point; on a session that was never linked, the check for an unlinked
    // one below would prove nothing.
    ASSERT_TRUE(session.isLinked());
    test::runTask(session.bootstrap());

    EXPECT_FALSE(session.isLinked());
    EXPECT_EQ(session.statusMessage(), platformText(PlatformText::unlinked));
    EXPECT_EQ(session.destination(), Destination::onboarding);
    EXPECT_TRUE(session.opensAtLinkWall());
    EXPECT_TRUE(session.requestsReady());
    EXPECT_TRUE(session.managedEnrollment().suppressed());
    // The launch default has to go with the link, or the next start would show a linked computer
    // again, just as the setup of this test does. The badge time belongs to the old link and is
    // removed too.
    EXPECT_FALSE(m_defaults->value(defaults_keys::kLaunchIsLinked).toBool());
    EXPECT_FALSE(m_defaults->contains(defaults_keys::kBadgeSeenAt));
    EXPECT_FALSE(DeviceSessionStore::currentTokenBroker());
    EXPECT_EQ(m_emulator.receivedCount(kRequestsPath), 0);
}

TEST_F(AppSessionTest, InteractiveLinkShowsTheCodeSavesHandsOffAndClosesAfterTenSeconds)
{
    configureTunnel();
    m_extension->adoptAnswer = u"saved"_s;
    AppSession& session = makeSession(false);
    // Records each announced value, including the empty one that ends the countdown, so skipped or
    // repeated seconds would show up.
    QList<std::optional<int>> countdown;
    QObject::connect(&session, &AppSession::linkCloseInChanged, [&] { countdown.append(session.linkCloseIn()); });

    session.startLinking();
    EXPECT_TRUE(session.isLinking());
    const QString code = approveShownCode();
    EXPECT_FALSE(code.isEmpty());
    // The link is only picked up as the fixture's clock moves, so time is advanced, by 30 seconds
    // at most, until both the link and the hand-over to the extension are done.
    ASSERT_TRUE(advanceUntil([&] { return session.isLinked() && !m_extension->adopted.isEmpty(); }, 30s));
    // Waits for the countdown to stand at 10 before the clock moves again; otherwise the seconds
    // stepped below could pass before it has begun.
    ASSERT_TRUE(test::spinUntil([&] { return session.linkCloseIn() == 10; }));

    EXPECT_EQ(session.destination(), Destination::main);
    EXPECT_TRUE(m_defaults->value(defaults_keys::kLaunchShowsMain).toBool());
    // The extension must receive the tokens the emulator currently accepts, not an earlier pair.
    EXPECT_EQ(m_extension->adopted.constFirst().tokens.accessToken, m_emulator.state().currentTokens().accessToken);
    EXPECT_FALSE(DeviceSessionStore::loadStoredTokens());
    EXPECT_TRUE(DeviceSessionStore::currentTokenBroker());
    EXPECT_EQ(session.userCode(), code);
    // Being linked does not end the linking state: the code stays on show until the countdown has
    // run out.
    EXPECT_TRUE(session.isLinking());

    // The limit of 20 steps only keeps a countdown that never ends from hanging the test; normally
    // the loop stops as soon as linking is over.
    for (int second = 0; second < 20 && session.isLinking(); ++second)
        advance(1s);
    EXPECT_FALSE(session.isLinking());
    EXPECT_FALSE(session.userCode());
    const QList<std::optional<int>> expected {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, std::nullopt};
    ASSERT_GE(countdown.size(), expected.size());
    // Only the tail is compared, since changes announced before the countdown are allowed. With 12
    // recorded values and 11 expected ones, mid(1) skips the first. The size check above keeps
    // that start position from being negative.
    EXPECT_EQ(countdown.mid(countdown.size() - expected.size()), expected);
}

TEST_F(AppSessionTest, TryAgainReplacesThePollAndCancelLeavesNothingBehind)
{
    // Each code's first poll goes out as it is shown; waiting for the emulator to answer it keeps a poll
    // still on the wire from reaching the emulator after the approval below.
    const auto polls = [&] { return m_emulator.receivedCount(kTokenPath); };
    AppSession& session = makeSession(false);
    session.startLinking();
    ASSERT_TRUE(test::spinUntil([&] { return session.userCode().has_value() && polls() == 1; }));
    const QString first = *session.userCode();

    session.startLinking();
    // The old code disappears within the call itself, before the service has issued a new one, so
    // the user cannot enter a code that is no longer polled.
    EXPECT_FALSE(session.userCode());
    ASSERT_TRUE(test::spinUntil([&] { return session.userCode().has_value() && polls() == 2; }));
    EXPECT_NE(*session.userCode(), first);
    // Gives the replaced attempt time to report its end; being replaced must not appear as a link
    // error.
    advance(1s);
    EXPECT_FALSE(session.linkError());

    session.cancelLinking();
    EXPECT_FALSE(session.isLinking());
    // Approves the replaced code as well as the cancelled one, so a poll surviving from either
    // attempt would link the computer and be noticed below.
    for (auto& grant : m_emulator.state().deviceAuthorization.grants)
        grant.approved = true;
    advance(10s);
    EXPECT_FALSE(session.isLinked());
    EXPECT_FALSE(session.linkError());
    EXPECT_FALSE(m_storage->stored());
    // Two polls are the first ones of the two codes. No third one in ten seconds and no issued
    // tokens mean that both polls have really stopped.
    EXPECT_EQ(polls(), 2);
    EXPECT_EQ(m_emulator.state().issuedCount(), 0);
}

TEST_F(AppSessionTest, KeepingTheDaemonsAccountDropsTheAgentsSessionAndCarriesOn)
{
    storeLink();
    // The daemon holds the account's newer session; the agent's own tokens are another link.
    const auto daemons = m_emulator.state().issueTokens();
    m_extension->held = DeviceTokens {daemons.accessToken, daemons.refreshToken, m_clock.now().addSecs(3600)};
    m_extension->adoptAnswer = u"alreadyLinked"_s;
    AppSession& session = makeSession(false);
    // The countdown is started by hand so that the test can see the conflict stop it: the page
    // must not close while the user still has to choose an account.
    session.startLinkCloseCountdown();

    test::runTask(session.handOffSessionToExtension());
    EXPECT_TRUE(session.linkConflict());
    EXPECT_FALSE(session.linkCloseIn());
    // Until the user decides, the agent keeps its own tokens, because switching accounts would
    // still need them.
    EXPECT_TRUE(DeviceSessionStore::loadStoredTokens());

    session.dismissLinkConflict();
    EXPECT_FALSE(session.linkConflict());
    EXPECT_FALSE(DeviceSessionStore::loadStoredTokens());
    // dismissLinkConflict returns no task to wait for, so the open connection serves as the sign
    // that the session has carried on with the daemon's account.
    ASSERT_TRUE(test::spinUntil([&] { return m_gateway.openConnections() == 1; }));
    EXPECT_TRUE(session.requestsReady());
    // Dropping the agent's own tokens is not an unlink, so no text about a lost link may appear.
    EXPECT_FALSE(session.statusMessage());
    EXPECT_EQ(m_emulator.receivedCount(kRequestsPath), 1);
}

TEST_F(AppSessionTest, SwitchingAccountsNeedsAnAdministratorAndTheDaemonsAnswer)
{
    struct Case
    {
        const char* name;
        bool stored;
        bool approved;
        std::optional<QString> answer;
        std::optional<QString> error;
        bool conflict;
        // How often the administrator is expected to be asked, which is zero when there is no
        // session to hand over.
        int prompts;
    };
    // The conflict is settled only by approval together with "saved". In the refused row the
    // prepared "saved" is never used, because the daemon is not asked. In the last row nothing is
    // stored, so the call ends without a prompt or an error.
    const Case cases[] = {
        {"refused", true, false, u"saved"_s, AppSession::kAdministratorRequiredText, true, 1},
        {"daemon silent", true, true, std::nullopt, platformText(PlatformText::serviceUnreachable), true, 1},
        {"daemon failed", true, true, u"failed"_s, platformText(PlatformText::serviceUnreachable), true, 1},
        {"switched", true, true, u"saved"_s, std::nullopt, false, 1},
        {"nothing left to hand over", false, true, u"saved"_s, std::nullopt, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_storage->setStored(std::nullopt);
        DeviceSessionStore::replaceSessionStorage(m_storage);
        if (c.stored)
            storeLink();
        // A new approval object for each case starts with no recorded prompts, and it has to exist
        // before makeSession so that the session asks this one.
        m_approval = std::make_shared<FakeAdminApproval>(c.approved);
        m_extension->adoptAnswer = u"alreadyLinked"_s;
        m_extension->replaceAnswer = c.answer;
        m_extension->replaced.clear();
        AppSession& session = makeSession(false);
        // The conflict is brought about through the hand-over, as in real use; with no stored
        // session there is nothing to hand over and thus no conflict to set up.
        if (c.stored) {
            test::runTask(session.handOffSessionToExtension());
            ASSERT_TRUE(session.linkConflict());
        }

        test::runTask(session.replaceLinkedAccount());
        EXPECT_EQ(session.linkConflictError(), c.error);
        EXPECT_EQ(session.linkConflict(), c.conflict);
        EXPECT_FALSE(session.resolvingLinkConflict());
        EXPECT_EQ(m_approval->requests().size(), c.prompts);
        // Reading the first prompt is only valid if there was one.
        if (c.prompts) {
            EXPECT_EQ(m_approval->requests().constFirst(), AppSession::kReplaceAccountAction);
        }
        // Whether the daemon was asked depends on approval and stored tokens, not on its reply:
        // the silent row is approved and stored, so a replacement must have been recorded although
        // no answer came.
        EXPECT_EQ(m_extension->replaced.isEmpty(), !c.approved || !c.stored);
        // The tokens outlive each failed attempt, so the user can try again; they are dropped only
        // once the daemon has saved them.
        EXPECT_EQ(DeviceSessionStore::loadStoredTokens().has_value(), c.stored && c.conflict);
    }
}

TEST_F(AppSessionTest, CatalogRefreshFailsAndRecovers)
{
    AppSession& session = makeSession(false);
    m_emulator.injectReply(kVendorsPath, emulator::EmulatorReply::error(500, u"server_error"_s, u"Down."_s));
    test::runTask(session.refreshCatalog());
    EXPECT_EQ(session.catalogLoadState(), CatalogLoadState::failed);

    // The injected error stays in force until it is cleared, so the second refresh on the same
    // session shows that a failure is not final.
    m_emulator.clearFaults();
    test::runTask(session.refreshCatalog());
    EXPECT_EQ(session.catalogLoadState(), CatalogLoadState::ready);
    EXPECT_EQ(session.vendors().size(), 1);

    // A service that sends no AI services on a computer without a cached catalog is a failure too.
    m_emulator.state().vendors = QJsonArray();
    // The successful refresh may have left a catalog in the old suite, and a session that finds
    // one starts as ready. An empty suite makes the service's empty list the only source.
    m_suite = std::make_shared<MemoryDefaultsSuite>();
    AppSession& fresh = makeSession(false);
    test::runTask(fresh.refreshCatalog());
    EXPECT_EQ(fresh.catalogLoadState(), CatalogLoadState::failed);
}

TEST_F(AppSessionTest, CountsTheServicesThatTheEvaluationBlocks)
{
    m_emulator.state().vendors = QJsonArray {vendor(u"chat"_s, u"chat.example"_s), vendor(u"muse"_s, u"muse.example"_s),
        vendor(u"quill"_s, u"quill.example"_s), vendor(u"atlas"_s, u"atlas.example"_s)};
    // Only muse.example is allowed. No policy names the other three services, yet they are
    // blocked, so 4 services less 1 allowed gives 3.
    m_emulator.state().policies = QJsonArray {QJsonObject {{u"id"_s, u"allow-muse"_s}, {u"type"_s, u"access-gate"_s},
        {u"effect"_s, u"allow"_s}, {u"pattern"_s, u"muse.example"_s}, {u"managedUserIds"_s, QJsonArray()}}};
    storeLink();
    AppSession& session = makeSession(false);
    test::runTask(session.refreshCatalog());
    EXPECT_EQ(session.vendors().size(), 4);
    EXPECT_EQ(session.blockedVendorCount(), 3);
}

TEST_F(AppSessionTest, RequestListPagesByTabAndDropsThePageOfAnEarlierTab)
{
    storeLink();
    QJsonArray items;
    for (int i = 0; i < 15; ++i)
        items.append(requestItem(u"p%1"_s.arg(i), u"pending"_s));
    for (int i = 0; i < 5; ++i)
        items.append(requestItem(u"a%1"_s.arg(i), u"approved"_s));
    for (int i = 0; i < 5; ++i)
        items.append(requestItem(u"d%1"_s.arg(i), u"denied"_s));
    // There are 15 pending, 5 approved and 5 denied requests, 25 in all. A page holds 20, so the
    // first load leaves a cursor and the second brings the last 5.
    m_emulator.state().accessRequests.items = items;
    AppSession& session = makeSession(false);

    test::runTask(session.loadRequests());
    EXPECT_EQ(session.requests().size(), 20);
    EXPECT_TRUE(session.requestsCursor());
    EXPECT_EQ(loadCachedAccessRequests(m_suite.get()).size(), 20);

    test::runTask(session.loadMoreRequests());
    EXPECT_EQ(session.requests().size(), 25);
    EXPECT_FALSE(session.requestsCursor());
    EXPECT_FALSE(session.requestsLoadingMore());
    const int sent = m_emulator.receivedCount(kRequestsPath);
    // Without a cursor there is no further page, so this call must return without sending a
    // request.
    test::runTask(session.loadMoreRequests());
    EXPECT_EQ(m_emulator.receivedCount(kRequestsPath), sent);

    // The pending page is still on its way when the user moves on to the approved tab.
    m_emulator.setDelay(kRequestsPath, 300ms);
    session.selectRequestTab(AccessRequestTab::pending);
    EXPECT_TRUE(session.requestsLoadingTab());
    // Lets the pending tab's request leave before the tab changes; otherwise there might be no
    // earlier page to drop.
    test::drainEvents();
    session.selectRequestTab(AccessRequestTab::approved);
    ASSERT_TRUE(test::spinUntil([&] { return m_emulator.receivedCount(kRequestsPath) >= sent + 2; }));
    ASSERT_TRUE(test::spinUntil([&] { return !session.requestsLoadingTab(); }));
    // The condition is never true, so this simply runs the event loop for 800 ms. That outlasts
    // the 300 ms delay, and a late pending page would have replaced the approved one by then.
    test::spinUntil([&] { return false; }, 800ms);

    EXPECT_EQ(idsOf(session.requests()), (QStringList {u"a0"_s, u"a1"_s, u"a2"_s, u"a3"_s, u"a4"_s}));
    // The cache still holds the 20 requests of the unfiltered first page: a tab's page, here with
    // 5 entries, must not overwrite it.
    EXPECT_EQ(loadCachedAccessRequests(m_suite.get()).size(), 20);
}

TEST_F(AppSessionTest, SubmittedAndCancelledRequestsShowAfterTheReload)
{
    storeLink();
    AppSession& session = makeSession(false);
    // The request goes through the client and not through the session, which therefore learns of
    // it only from the next load.
    test::runTask(DeviceAPIClient::submitAccessRequest(u"chat.example"_s, u"1h"_s, u"for a report"_s));
    test::runTask(session.loadRequests());
    ASSERT_EQ(session.requests().size(), 1);
    EXPECT_EQ(session.requests().constFirst().status, u"pending"_s);

    test::runTask(DeviceAPIClient::cancelAccessRequest(session.requests().constFirst().id));
    test::runTask(session.loadRequests());
    EXPECT_EQ(session.requests().constFirst().status, u"cancelled"_s);

    // A failed load shows its text and still refreshes the catalog.
    m_emulator.injectReply(kRequestsPath, emulator::EmulatorReply::error(500, u"server_error"_s, u"Down."_s));
    const int catalogs = m_emulator.receivedCount(kVendorsPath);
    test::runTask(session.loadRequests());
    EXPECT_TRUE(session.statusMessage());
    EXPECT_EQ(m_emulator.receivedCount(kVendorsPath), catalogs + 1);
}

TEST_F(AppSessionTest, APageThatArrivesAfterTheUnlinkIsDropped)
{
    storeLink();
    m_emulator.state().accessRequests.items = QJsonArray {requestItem(u"r1"_s, u"pending"_s)};
    m_emulator.setDelay(kRequestsPath, 300ms);
    AppSession& session = makeSession(false);

    auto loading = session.loadRequests();
    // The unlink has to fall between request and reply, so the test waits until the emulator has
    // received the request, whose answer is held back for 300 ms.
    ASSERT_TRUE(test::spinUntil([&] { return m_emulator.receivedCount(kRequestsPath) == 1; }));
    DeviceSessionStore::markRevoked();
    test::runTask(session.handleUnlinked());
    // Awaiting the load makes sure the late page has been dealt with; without this the list could
    // be empty merely because the page was still on its way.
    test::runTask(std::move(loading));

    EXPECT_FALSE(session.isLinked());
    EXPECT_TRUE(session.requests().isEmpty());
    EXPECT_FALSE(suiteHoldsRequests());
    EXPECT_EQ(session.statusMessage(), platformText(PlatformText::unlinked));
}

TEST_F(AppSessionTest, BadgeCountsOutcomesSinceTheyWereLastSeen)
{
    storeLink();
    const QDateTime now = m_clock.now();
    // The seen time lies 100 seconds back. The outcome from 50 seconds ago is newer and counts,
    // the one from 200 seconds ago does not, and the pending request has no outcome, so the badge
    // shows 1.
    m_defaults->setValue(defaults_keys::kBadgeSeenAt, double(now.addSecs(-100).toSecsSinceEpoch()));
    m_emulator.state().accessRequests.items = QJsonArray {requestItem(u"new"_s, u"approved"_s, now.addSecs(-50)),
        requestItem(u"old"_s, u"denied"_s, now.addSecs(-200)), requestItem(u"open"_s, u"pending"_s)};
    AppSession& session = makeSession(false);

    test::runTask(session.loadRequests());
    EXPECT_EQ(session.unseenResolutionCount(), 1);

    test::runTask(session.popoverOpened());
    EXPECT_EQ(session.unseenResolutionCount(), 0);
    EXPECT_GE(readBadgeSeenAt(*m_defaults), now);
}

TEST_F(AppSessionTest, RealtimeEventReloadsTheRequestsAndTheCatalog)
{
    storeLink();
    AppSession& session = makeSession(false);
    test::runTask(session.updateRealtime());
    ASSERT_TRUE(test::spinUntil([&] { return m_gateway.openConnections() == 1; }));
    // Counted once the connection is open, so that requests received before then are not credited
    // to the event.
    const int lists = m_emulator.receivedCount(kRequestsPath);
    const int catalogs = m_emulator.receivedCount(kVendorsPath);

    // The event carries a type but no request data, so the session has to fetch the requests and
    // the catalog itself.
    m_gateway.pushEvent(u"access_request.approved"_s);
    EXPECT_TRUE(test::spinUntil([&] { return session.catalogLoadState() == CatalogLoadState::ready; }));
    EXPECT_GT(m_emulator.receivedCount(kVendorsPath), catalogs);
    EXPECT_GT(m_emulator.receivedCount(kRequestsPath), lists);
}

TEST_F(AppSessionTest, AManagedProfileAppearingTurnsProtectionOnEnrollsAndLinks)
{
    const auto issued = m_emulator.state().issueTokens();
    m_extension->held = DeviceTokens {issued.accessToken, issued.refreshToken, m_clock.now().addSecs(3600)};
    m_enroller->reply = AgentEnrollReply {AgentEnrollReply::Outcome::enrolled, {}, {}, false};
    AppSession& session = makeSession();
    test::runTask(session.bootstrap());
    // The daemon's tokens alone do not link the session; that takes the enrollment further down.
    ASSERT_FALSE(session.isLinked());
    EXPECT_FALSE(session.opensAtLinkWall());

    setManagedConfig(u"org-token"_s);
    // No second bootstrap runs: the running session notices the profile by itself as the clock
    // moves on.
    advance(30s);
    ASSERT_TRUE(test::spinUntil([&] { return session.isLinked() && session.requestsReady(); }));

    EXPECT_EQ(m_enroller->enrollments, 1);
    // The test never calls configureTunnel, so a stored tunnel configuration can only come from
    // handling the profile.
    EXPECT_TRUE(m_tunnelSession->stored);
    EXPECT_EQ(session.tunnel().status(), ProtectionStatus::on);
    EXPECT_EQ(session.destination(), Destination::main);
    EXPECT_TRUE(DeviceSessionStore::currentTokenBroker());
    EXPECT_TRUE(test::spinUntil([&] { return m_gateway.openConnections() == 1; }));
}

TEST_F(AppSessionTest, AnIncompleteProfileOffersTheLinkPageWhenEnrollmentCannotRun)
{
    // Forces the enrollment token and nothing else, which makes the profile incomplete.
    m_preferences->forced = {{u"EnrollmentToken"_s, u"org-token"_s}};
    AppSession& session = makeSession();
    EXPECT_TRUE(session.opensAtLinkWall());
    // Takes back the value set at construction, so that the check after bootstrap shows bootstrap
    // offering the page again.
    session.setOpensAtLinkWall(false);

    test::runTask(session.bootstrap());
    EXPECT_TRUE(session.opensAtLinkWall());
    EXPECT_EQ(m_enroller->enrollments, 0);
    EXPECT_FALSE(m_tunnelSession->stored);
}

} // namespace
} // namespace vantrel
