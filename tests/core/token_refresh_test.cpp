/*
 * Checks how the client keeps its access token usable and when it gives up the enrollment. A token
 * is renewed shortly before it expires, or after a 401 that leaves room for a retry; the new one
 * comes from the service's token endpoint or from an installed broker. Tests seed the session
 * store, run the client's coroutines against the emulator on a test clock, and then compare
 * request counts, stored tokens and the revoked mark. Renewals are serialized by a lock file,
 * which some tests hold themselves.
 */
#include "core/token_refresh.h"

#include "core/ai_vendor.h"
#include "core/hostname_policy.h"
#include "core/lock_folder.h"
#include "platform/file_lock/file_lock.h"
#include "tests/core/device_api_fixture.h"
#include "tests/support/fake_token_broker.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vantrel {
namespace {

using emulator::EmulatorReply;
using test::failureOf;
using namespace std::chrono_literals;

// Decides on the reason of an unauthorized answer that comes after a renewal. The comparison is
// exact, and a missing or unknown reason clears the enrollment too.
TEST(ClearsEnrollmentAfterRetry, OnlyAnExpiredTokenKeepsTheLink)
{
    EXPECT_FALSE(clearsEnrollmentAfterRetry(u"token_expired"_qs));
    EXPECT_TRUE(clearsEnrollmentAfterRetry(std::nullopt));
    EXPECT_TRUE(clearsEnrollmentAfterRetry(u"token_invalid"_qs));
    EXPECT_TRUE(clearsEnrollmentAfterRetry(u"Token_Expired"_qs));
    EXPECT_TRUE(clearsEnrollmentAfterRetry(u"something_new"_qs));
}

class TokenRefresh : public test::DeviceAPIFixture
{
protected:
    // Without a reason the envelope omits the field, which is a case of its own: as a first answer
    // it leads to a renewal, as a second one it clears the enrollment.
    EmulatorReply unauthorized(const char* reason = nullptr) const
    {
        return EmulatorReply::error(401, u"unauthorized"_qs, u"Not authorized"_qs,
            reason ? std::optional(QString::fromUtf8(reason)) : std::nullopt);
    }

    // Needs three signs at once: no tokens, the revoked mark, and cached policies replaced by
    // "[]". Tests must therefore store other policies first, and a false result alone does not
    // prove that nothing changed.
    bool enrollmentCleared() const
    {
        return !DeviceSessionStore::currentTokens() && DeviceSessionStore::currentSession().revoked
            && sharedValue(suite_keys::kPoliciesJSON) == QByteArray("[]");
    }

    // An empty string stands for "no tokens", so a comparison fails with a readable message
    // instead of dereferencing an empty optional.
    QString currentAccessToken() const
    {
        const auto tokens = DeviceSessionStore::currentTokens();
        return tokens ? tokens->accessToken : QString();
    }
};

// The limit is inclusive: 120 seconds left triggers a refresh, 121 does not.
TEST_F(TokenRefresh, RefreshesOnlyWithin120Seconds)
{
    struct Case
    {
        const char* name;
        std::chrono::seconds expiresIn;
        bool refreshed;
    };
    const Case cases[] = {
        {"121 s left is fresh", 121s, false},
        {"120 s left is due", 120s, true},
        {"expired", -30s, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_emulator.clearReceived();
        storeIssuedTokens(c.expiresIn);

        test::runTask(DeviceAPIClient::ensureFreshToken(&m_clock));

        EXPECT_EQ(requests(kToken), c.refreshed ? 1 : 0);
        // Holds in both kinds of row: without a refresh the emulator's current token is still the
        // stored one, and after a refresh it is the rotated one, which must have been saved.
        EXPECT_EQ(currentAccessToken(), m_emulator.state().currentTokens().accessToken);
    }
}

TEST_F(TokenRefresh, SuccessSavesRotatedTokensAndClearsTheRevokedMark)
{
    storeIssuedTokens(10s);
    DeviceSessionStore::setRevoked(true);
    // The new expiry is counted from the client's clock, so the stored value must be exactly 900
    // seconds after now.
    m_emulator.state().expiresIn = 900;

    test::runTask(DeviceAPIClient::ensureFreshToken(&m_clock));

    const auto received = m_emulator.received();
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.first().jsonBody(),
        (QJsonObject {{u"grant_type"_qs, u"refresh_token"_qs}, {u"refresh_token"_qs, u"refresh-1"_qs}}));
    // The refresh token in the body is the credential here; the access token about to expire must
    // not be sent along.
    EXPECT_TRUE(received.first().header("Authorization").isEmpty());
    const auto stored = m_storage->stored();
    ASSERT_TRUE(stored && stored->tokens);
    EXPECT_EQ(*stored->tokens, (DeviceTokens {u"access-2"_qs, u"refresh-2"_qs, m_clock.now().addSecs(900)}));
    EXPECT_FALSE(stored->revoked);
}

TEST_F(TokenRefresh, SendsNothingForBrokeredOrReplacedTokens)
{
    // An empty refresh token is what marks a token as brokered: there is nothing to send to the
    // service, whether or not the caller names the token.
    storeTokens(DeviceTokens {u"brokered"_qs, QString(), m_clock.now()});
    test::runTask(DeviceAPIClient::refreshTokens(std::nullopt, &m_clock));
    test::runTask(DeviceAPIClient::refreshTokens(u"brokered"_qs, &m_clock));

    storeIssuedTokens(10s);
    // The caller names the token it found wanting. Since that is not the current one, somebody has
    // renewed it already, and nothing is sent even though the stored token has just 10 seconds
    // left.
    test::runTask(DeviceAPIClient::refreshTokens(u"an older token"_qs, &m_clock));

    EXPECT_EQ(requests(kToken), 0);
}

// Refusing the refresh token itself ends the enrollment, even with the reason token_expired, which
// would keep the link after a retried call. Other failures may pass, so the tokens stay for a
// later attempt. No failure is raised to the caller of ensureFreshToken.
TEST_F(TokenRefresh, RefusalClearsTheEnrollmentOtherFailuresChangeNothing)
{
    struct Case
    {
        const char* name;
        std::function<void(emulator::DeviceServiceEmulator&)> script;
        bool cleared;
    };
    const Case cases[] = {
        {"unauthorized, whatever the reason",
            [this](auto& e) { e.injectReply(u"/api/device-auth/token"_qs, unauthorized("token_expired")); }, true},
        {"service unavailable", [](auto& e) { e.injectReply(u"/api/device-auth/token"_qs, EmulatorReply::empty(503)); },
            false},
        {"another error code",
            [](auto& e) {
                e.injectReply(u"/api/device-auth/token"_qs, EmulatorReply::error(400, u"invalid_grant"_qs, u"No"_qs));
            },
            false},
        {"time-out", [](auto& e) { e.stall(u"/api/device-auth/token"_qs); }, false},
        {"undecodable reply",
            [](auto& e) { e.injectReply(u"/api/device-auth/token"_qs, EmulatorReply::data(QJsonObject())); }, false},
    };
    // Ends the stalled refresh; no answer of a loaded machine runs into it.
    DeviceAPIClient::setTimeouts(DeviceAPITimeouts {2s, 30s, 60s});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_emulator.clearFaults();
        // Any value other than "[]" will do; it lets enrollmentCleared tell a real clearing from
        // an empty start.
        openSharedSuite()->setData(suite_keys::kPoliciesJSON, "[{\"cached\":true}]");
        storeIssuedTokens(10s);
        const auto before = m_storage->stored();
        c.script(m_emulator);

        test::runTask(DeviceAPIClient::ensureFreshToken(&m_clock));

        EXPECT_EQ(enrollmentCleared(), c.cleared);
        // Comparing the whole stored session also catches a partial change, such as dropped tokens
        // without a revoked mark, which enrollmentCleared would report as not cleared.
        if (!c.cleared) {
            EXPECT_EQ(m_storage->stored(), before);
        }
    }
}

// With 60 seconds left both callers find the token due. The second gets its turn after the first
// has stored access-2, sees a fresh token and sends nothing. A second request would have rotated
// the tokens once more.
TEST_F(TokenRefresh, ConcurrentCallersSendOneRefresh)
{
    storeIssuedTokens(60s);

    // QCoro tasks start running when they are created, so both calls are under way before either
    // one is awaited.
    auto first = DeviceAPIClient::ensureFreshToken(&m_clock);
    auto second = DeviceAPIClient::ensureFreshToken(&m_clock);
    test::runTask(std::move(first));
    test::runTask(std::move(second));

    EXPECT_EQ(requests(kToken), 1);
    EXPECT_EQ(currentAccessToken(), u"access-2"_qs);
}

// Authorized GET of the policies: the first answer, what the renewal brings, and the second answer.
TEST_F(TokenRefresh, AuthorizedCallOutcomes)
{
    // How the token endpoint answers, should the call get as far as a renewal.
    enum class Refresh { rotates, unavailable, refused };
    // "firstError" means that the caller sees the error of the original answer, not that of the
    // failed renewal.
    enum class Outcome { result, deviceRevoked, firstError, secondError };
    struct Case
    {
        const char* name;
        // Empty means that the emulator answers normally from its state; the same goes for the
        // second answer.
        std::optional<EmulatorReply> first;
        Refresh refresh;
        std::optional<EmulatorReply> second;
        Outcome outcome;
        int policyRequests;
        int refreshRequests;
        bool cleared;
    };
    const EmulatorReply revoked = unauthorized("device_revoked");
    const EmulatorReply expired = unauthorized("token_expired");
    // Three reasons end the enrollment at once, without a renewal: device_revoked, refresh_invalid
    // and account_deleted. A 401 without an envelope neither renews nor clears. After a renewal
    // the call is repeated once, and a second token_expired is raised as an error but keeps the
    // link, while a 401 without a reason now clears it.
    const Case cases[] = {
        {"success at once", std::nullopt, Refresh::rotates, std::nullopt, Outcome::result, 1, 0, false},
        {"device revoked", revoked, Refresh::rotates, std::nullopt, Outcome::deviceRevoked, 1, 0, true},
        {"refresh invalid", unauthorized("refresh_invalid"), Refresh::rotates, std::nullopt, Outcome::deviceRevoked, 1,
            0, true},
        {"account deleted", unauthorized("account_deleted"), Refresh::rotates, std::nullopt, Outcome::deviceRevoked, 1,
            0, true},
        {"http 401 without envelope", EmulatorReply::empty(401), Refresh::rotates, std::nullopt, Outcome::firstError, 1,
            0, false},
        {"another code", EmulatorReply::error(403, u"forbidden"_qs, u"No"_qs), Refresh::rotates, std::nullopt,
            Outcome::firstError, 1, 0, false},
        {"expired, renewed, retried", expired, Refresh::rotates, std::nullopt, Outcome::result, 2, 1, false},
        {"no reason, renewed, retried", unauthorized(), Refresh::rotates, std::nullopt, Outcome::result, 2, 1, false},
        {"expired again after renewal", expired, Refresh::rotates, expired, Outcome::secondError, 2, 1, false},
        {"unauthorized without reason after renewal", expired, Refresh::rotates, unauthorized(), Outcome::deviceRevoked,
            2, 1, true},
        {"server error after renewal", expired, Refresh::rotates, EmulatorReply::empty(500), Outcome::secondError, 2, 1,
            false},
        {"renewal fails", expired, Refresh::unavailable, std::nullopt, Outcome::firstError, 1, 1, false},
        {"renewal refused", expired, Refresh::refused, std::nullopt, Outcome::deviceRevoked, 1, 1, true},
    };
    const QString path = QString::fromLatin1(kPolicies);
    m_emulator.state().policies = QJsonArray {
        QJsonObject {{u"id"_qs, u"p1"_qs}, {u"effect"_qs, u"allow"_qs}, {u"pattern"_qs, u"chat.example"_qs}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_emulator.clearFaults();
        m_emulator.clearReceived();
        openSharedSuite()->setData(suite_keys::kPoliciesJSON, "[{\"cached\":true}]");
        storeIssuedTokens(1h);
        // Each injected reply serves one request, so the first answers the original call and the
        // second the retry. Once they are used up the emulator answers normally, which lets a
        // retry succeed. The order of the two injections matters.
        if (c.first)
            m_emulator.injectReply(path, *c.first, 1);
        if (c.second)
            m_emulator.injectReply(path, *c.second, 1);
        if (c.refresh == Refresh::unavailable)
            m_emulator.injectReply(u"/api/device-auth/token"_qs, EmulatorReply::empty(503));
        if (c.refresh == Refresh::refused)
            m_emulator.injectReply(u"/api/device-auth/token"_qs, unauthorized("refresh_invalid"));

        std::optional<QList<HostnamePolicy>> result;
        // Keeping the exception lets the counts and the enrollment be checked first, for
        // successful and failed calls alike.
        std::exception_ptr failure;
        try {
            result = test::runTask(
                DeviceAPIClient::authorizedGet<std::optional<QList<HostnamePolicy>>>(path, {}, &m_clock));
        } catch (...) {
            failure = std::current_exception();
        }

        EXPECT_EQ(requests(kPolicies), c.policyRequests);
        EXPECT_EQ(requests(kToken), c.refreshRequests);
        EXPECT_EQ(enrollmentCleared(), c.cleared);
        switch (c.outcome) {
        case Outcome::result:
            ASSERT_FALSE(failure);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->size(), 1);
            break;
        case Outcome::deviceRevoked:
        case Outcome::firstError:
        case Outcome::secondError: {
            // The dereference relies on the table: each row that ends in secondError has a second
            // answer, and each row with another error has a first.
            const EmulatorReply& expected = c.outcome == Outcome::secondError ? *c.second : *c.first;
            try {
                std::rethrow_exception(failure);
            } catch (const DeviceAPIError& e) {
                if (c.outcome == Outcome::deviceRevoked) {
                    EXPECT_EQ(e.kind(), DeviceAPIError::Case::deviceRevoked);
                } else {
                    EXPECT_NE(e.kind(), DeviceAPIError::Case::deviceRevoked);
                    // An answer whose body has an "error" member must surface as kind api. The
                    // empty 401 and 500 replies have none and surface as kind http, which carries
                    // the status.
                    const bool isEnvelope = expected.body.contains("\"error\"");
                    EXPECT_EQ(e.kind(), isEnvelope ? DeviceAPIError::Case::api : DeviceAPIError::Case::http);
                    if (!isEnvelope) {
                        EXPECT_EQ(e.status(), expected.status);
                    }
                }
            } catch (...) {
                ADD_FAILURE() << "expected a DeviceAPIError";
            }
            break;
        }
        }
    }
}

// With neither tokens nor a broker there is nothing to authorize with, so the call fails before it
// reaches the network.
TEST_F(TokenRefresh, AuthorizedCallWithoutTokensRaisesMissingTokenWithoutRenewal)
{
    const auto failure = failureOf(DeviceAPIClient::authorizedGet<std::optional<QList<HostnamePolicy>>>(
        QString::fromLatin1(kPolicies), {}, &m_clock));

    try {
        std::rethrow_exception(failure);
    } catch (const DeviceAPIError& e) {
        EXPECT_EQ(e.kind(), DeviceAPIError::Case::missingToken);
    }
    EXPECT_TRUE(m_emulator.received().isEmpty());
}

// Lets a test poll for completion without blocking on the task. The flag must outlive the task,
// and it stays false if the awaited task throws.
QCoro::Task<> markDone(QCoro::Task<> task, bool* done)
{
    co_await std::move(task);
    *done = true;
}

TEST_F(TokenRefresh, WithoutARefreshTokenTheLockHeldElsewhereIsNotWaitedFor)
{
    // The other program holds the refresh lock, as the agent does while its hand-off waits for the daemon.
    const QByteArray lockPath = QFile::encodeName(m_folder.filePath(u"token-refresh.lock"_qs));
    // flock locks belong to the open file description, so this separate descriptor blocks other
    // openers even within the same process and can play the other program.
    const int held = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    bool done = false;
    auto checking = markDone(DeviceAPIClient::ensureFreshToken(&m_clock), &done);
    // The lock is still held here. If the call waited for it, the flag would stay false and this
    // check would fail.
    EXPECT_TRUE(test::spinUntil([&] { return done; }));
    ::close(held);
    // Runs after the descriptor is closed, so the task can finish and be cleaned up even if it was
    // waiting for the lock.
    test::runTask(std::move(checking));
    EXPECT_TRUE(m_emulator.received().isEmpty());
}

class BrokeredTokens : public TokenRefresh
{
protected:
    // The session store and the test share the broker, so the test can read the recorded requests
    // afterwards.
    std::shared_ptr<test::FakeTokenBroker> install(BrokeredAccess answer)
    {
        auto broker = std::make_shared<test::FakeTokenBroker>(std::move(answer));
        DeviceSessionStore::setTokenBroker(broker);
        return broker;
    }
};

// Brokered tokens follow the same limit as own ones: 121 seconds left asks nobody, 120 asks the
// broker once. The request names no token because the old one is merely due and has not been
// refused. The service's token endpoint stays out of it.
TEST_F(BrokeredTokens, FreshBrokeredTokenIsNotAskedForAgain)
{
    const auto broker = install(BrokeredAccess::token(u"b-2"_qs, m_clock.now().addSecs(3600)));
    DeviceSessionStore::updateTokens(u"b-1"_qs, m_clock.now().addSecs(121));

    test::runTask(DeviceAPIClient::ensureFreshToken(&m_clock));
    EXPECT_TRUE(broker->requests().isEmpty());

    DeviceSessionStore::updateTokens(u"b-1"_qs, m_clock.now().addSecs(120));
    test::runTask(DeviceAPIClient::ensureFreshToken(&m_clock));
    ASSERT_EQ(broker->requests().size(), 1);
    EXPECT_EQ(broker->requests().first(), std::nullopt);
    EXPECT_EQ(currentAccessToken(), u"b-2"_qs);
    EXPECT_EQ(requests(kToken), 0);
}

// The stored token has an hour left, yet the broker is asked: once one is installed, a token that
// came with its own refresh token is replaced by a borrowed one.
TEST_F(BrokeredTokens, OwnTokensStillAskTheBroker)
{
    storeIssuedTokens(1h);
    const auto broker = install(BrokeredAccess::token(u"b-1"_qs, m_clock.now().addSecs(3600)));

    test::runTask(DeviceAPIClient::ensureFreshToken(&m_clock));

    EXPECT_EQ(broker->requests().size(), 1);
    EXPECT_EQ(currentAccessToken(), u"b-1"_qs);
}

// When the broker itself reports that the link is gone, the client drops the token and sets the
// mark, but does not tell the broker to unlink. The broker stays installed for later requests.
TEST_F(BrokeredTokens, UnlinkedDropsTheBrokeredTokenAndMarksRevoked)
{
    const auto broker = install(BrokeredAccess::unlinked());
    DeviceSessionStore::updateTokens(u"b-1"_qs, m_clock.now());

    test::runTask(DeviceAPIClient::brokerAccess(std::nullopt, &m_clock));

    EXPECT_FALSE(DeviceSessionStore::currentTokens());
    EXPECT_TRUE(DeviceSessionStore::currentSession().revoked);
    EXPECT_EQ(DeviceSessionStore::currentTokenBroker(), broker);
    EXPECT_EQ(broker->unlinks(), 0);
}

TEST_F(BrokeredTokens, UnauthorizedThenUnavailableRaisesTheFirstError)
{
    // Makes access-1 the token the emulator knows, so that the injected reply is the sole reason
    // for the 401.
    m_emulator.state().issueTokens();
    const auto broker = install(BrokeredAccess::unavailable());
    DeviceSessionStore::updateTokens(u"access-1"_qs, m_clock.now().addSecs(3600));
    m_emulator.injectReply(QString::fromLatin1(kPolicies), unauthorized("token_expired"), 1);

    const auto failure = failureOf(DeviceAPIClient::authorizedGet<std::optional<QList<HostnamePolicy>>>(
        QString::fromLatin1(kPolicies), {}, &m_clock));

    try {
        std::rethrow_exception(failure);
    } catch (const DeviceAPIError& e) {
        EXPECT_EQ(e.reason(), u"token_expired"_qs);
    }
    ASSERT_EQ(broker->requests().size(), 1);
    // After a refusal the broker learns which token was refused, unlike a request made because the
    // expiry is near.
    EXPECT_EQ(broker->requests().first(), u"access-1"_qs);
    // No new token means no retry, so the caller gets the original error.
    EXPECT_EQ(requests(kPolicies), 1);
}

TEST_F(BrokeredTokens, RenewedBrokeredTokenIsSentOnTheRetry)
{
    // The second issue outdates access-1, so the emulator rejects it by itself and no reply has to
    // be injected. The broker then hands out access-2, which the retry must carry.
    m_emulator.state().issueTokens();
    const auto rotated = m_emulator.state().issueTokens();
    install(BrokeredAccess::token(rotated.accessToken, m_clock.now().addSecs(3600)));
    DeviceSessionStore::updateTokens(u"access-1"_qs, m_clock.now().addSecs(3600));

    const auto result = test::runTask(DeviceAPIClient::authorizedGet<std::optional<QList<HostnamePolicy>>>(
        QString::fromLatin1(kPolicies), {}, &m_clock));

    EXPECT_TRUE(result);
    const auto received = m_emulator.received();
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received.at(0).header("Authorization"), "Bearer access-1");
    EXPECT_EQ(received.at(1).header("Authorization"), "Bearer access-2");
}

// The agent's hand-off to the daemon, under the refresh lock: once the daemon has the session, the agent forgets
// its own copy and borrows tokens from the broker.
QCoro::Task<> handOffAfter(Clock* clock, std::shared_ptr<DeviceTokenBroker> broker)
{
    // Keeps the lock held until the test advances the clock, which leaves time for another call to
    // queue up behind it.
    co_await clock->sleep(1s);
    DeviceSessionStore::resetSession();
    DeviceSessionStore::setTokenBroker(std::move(broker));
}

// A call that began while the agent still held the session waited for the lock behind a hand-off: it takes its
// token from the broker the hand-off installed, where it used to find no token at all.
TEST_F(BrokeredTokens, ACallThatWaitedBehindAHandOffBorrowsItsToken)
{
    storeIssuedTokens(1h);
    const QString handedOver = m_emulator.state().currentTokens().accessToken;
    const auto broker
        = std::make_shared<test::FakeTokenBroker>(BrokeredAccess::token(handedOver, m_clock.now().addSecs(3600)));
    LockedBody handoff = [this, broker] { return handOffAfter(&m_clock, broker); };
    // Must start before the call below, so that the hand-off owns the lock while the session is
    // still in place.
    auto handingOff = withFileLock(lockFolder(), u"token-refresh.lock"_qs, std::move(handoff), &m_clock);
    auto call = DeviceAPIClient::authorizedGet<std::optional<QList<HostnamePolicy>>>(
        QString::fromLatin1(kPolicies), {}, &m_clock);
    // Lets the call run until it waits for the lock. Advancing the clock then ends the sleep; the
    // hand-off clears the session, installs the broker and releases the lock, and the call has to
    // look at the session afresh.
    test::drainEvents();
    m_clock.advance(1s);

    EXPECT_TRUE(test::runTask(std::move(call)));
    test::runTask(std::move(handingOff));
    // One borrowed token and one policies request: the call did not go out with the token it saw
    // before the wait and then retry.
    EXPECT_EQ(broker->requests().size(), 1);
    ASSERT_EQ(requests(kPolicies), 1);
    EXPECT_EQ(m_emulator.received().constLast().header("Authorization"), "Bearer " + handedOver.toUtf8());
}

// Clearing the enrollment from this side has to reach the broker, in contrast to an unlink the
// broker reported itself. The cached policies are emptied, while the cached catalog survives.
TEST_F(BrokeredTokens, ClearEnrollmentTellsTheBrokerToUnlink)
{
    const auto broker = install(BrokeredAccess::unavailable());
    DeviceSessionStore::updateTokens(u"b-1"_qs, m_clock.now().addSecs(3600));
    openSharedSuite()->setData(suite_keys::kVendorsJSON, "[]");

    test::runTask(DeviceAPIClient::clearEnrollment());

    EXPECT_TRUE(enrollmentCleared());
    EXPECT_EQ(broker->unlinks(), 1);
    EXPECT_EQ(sharedValue(suite_keys::kVendorsJSON), QByteArray("[]"));
}

} // namespace
} // namespace vantrel
