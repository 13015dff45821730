/*
 * Tests linking a device by code: one request obtains the code, then the token endpoint is polled
 * until it gives tokens, refuses, or the caller cancels. The fixture obtains a code from the
 * emulator before each of its tests. A test can then script the endpoint's next answers, start
 * polling through capture and move a recording clock forward in place of the pauses. The outcome,
 * the recorded sleeps and the number of requests received are what gets checked. Two plain tests
 * cover the request body and the device label without the emulator.
 */
#include "agent/session/device_authorization.h"
#include "agent/session/device_label.h"
#include "tests/agent/session/device_service_fixture.h"
#include "tests/support/qt_printers.h"

#include <QJsonDocument>

#include <variant>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using emulator::EmulatorReply;

constexpr auto kToken = "/api/device-auth/token";

TEST(DeviceAuthorizeBody, VersionFallbackCutsAndLabel)
{
    // An empty version is sent as "1.0" and not left out or sent blank.
    const QJsonObject body = deviceAuthorizeBody(
        QString(), QStringLiteral("ThinkPad X1"), QStringLiteral("Debian GNU/Linux 12 computer on ThinkPad X1"));
    EXPECT_EQ(body,
        (QJsonObject {{"browser", "macos"}, {"os", "ThinkPad X1"}, {"extensionVersion", "1.0"},
            {"suggestedLabel", "Debian GNU/Linux 12 computer on ThinkPad X1"}}));

    // 6 + 34 = 40 characters, of which 32 are kept.
    const QString longVersion = QStringLiteral("1.2.3-") + QString(34, QLatin1Char('a'));
    EXPECT_EQ(deviceAuthorizeBody(longVersion, QStringLiteral("x"), QStringLiteral("x"))
                  .value(QStringLiteral("extensionVersion")),
        longVersion.left(32));
    // This letter takes two bytes in UTF-8, so the 120 that are kept make 240 bytes: the limit
    // counts characters, not bytes.
    const QString longLabel(130, QChar(0x00E9));
    EXPECT_EQ(deviceAuthorizeBody(QStringLiteral("1.0"), QStringLiteral("x"), longLabel)
                  .value(QStringLiteral("suggestedLabel")),
        longLabel.left(120));
}

TEST(DeviceLabel, NamesTheDistributionAndTheModelWhenThereIsOne)
{
    EXPECT_EQ(deviceLabel(QStringLiteral("Fedora Linux 40 (Workstation Edition)"), QStringLiteral("Dell Inc. XPS 13")),
        QStringLiteral("Fedora Linux 40 (Workstation Edition) computer on Dell Inc. XPS 13"));
    EXPECT_EQ(deviceLabel(QStringLiteral("Linux"), std::nullopt), QStringLiteral("Linux computer"));
    // Placeholders in the firmware's or the distribution's texts are text, not placeholders.
    EXPECT_EQ(deviceLabel(QStringLiteral("Odd %2 OS"), QStringLiteral("Board %1")),
        QStringLiteral("Odd %2 OS computer on Board %1"));
}

class DeviceAuthorizationTest : public test::DeviceServiceFixture
{
protected:
    // How a polling run ended. Once done is true, either tokens or error is set; until then both
    // are empty.
    struct Outcome
    {
        std::optional<DeviceTokenPayload> tokens;
        std::exception_ptr error;
        bool done = false;
    };

    // Runs the task and stores its end. A QCoro task starts at once and goes on when its handle is
    // dropped, so callers ignore the result and drive the clock meanwhile. The outcome must stay
    // alive until done is set, because it is written through the pointer after this call has
    // returned. Exceptions are kept here since nobody awaits capture itself.
    static QCoro::Task<> capture(QCoro::Task<DeviceTokenPayload> task, Outcome* outcome)
    {
        try {
            outcome->tokens = co_await task;
        } catch (...) {
            outcome->error = std::current_exception();
        }
        outcome->done = true;
    }

    // Polls to the end, letting each requested wait pass in full.
    Outcome poll(qint64 interval, test::RecordingClock& clock)
    {
        Outcome outcome;
        capture(DeviceAPIClient::waitForDeviceToken(m_code, interval, m_cancel, &clock), &outcome);
        // Each pass waits until the task has ended or sleeps on the clock, then advances by the
        // last recorded sleep, which is the one pending. If neither happens, spinUntil gives up
        // and the loop ends with done still false.
        while (
            test::spinUntil([&] { return outcome.done || clock.virtualClock().pendingSleeps() > 0; }) && !outcome.done)
            clock.virtualClock().advance(clock.sleeps().last());
        // An ASSERT is not possible here, because it returns without a value and this function has
        // to return one.
        EXPECT_TRUE(outcome.done) << "polling did not end";
        return outcome;
    }

    // A new pending grant at the emulator, as every test starts with.
    void authorize() { m_code = test::runTask(DeviceAPIClient::authorizeDevice()).deviceCode; }

    void SetUp() override
    {
        // The base comes first, since authorize sends its request to the emulator that the base
        // fixture provides.
        test::DeviceServiceFixture::SetUp();
        authorize();
    }

    void approve() { m_emulator.state().deviceAuthorization.find(m_code)->approved = true; }

    test::RecordingClock m_clock;
    CancelToken m_cancel = CancelToken::create();
    QString m_code;
};

TEST_F(DeviceAuthorizationTest, AuthorizeSendsTheBodyWithoutBearerAndDecodesTheReply)
{
    // This is the request SetUp sent; the test has made none of its own yet.
    const auto request = m_emulator.received().last();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_TRUE(request.header("Authorization").isEmpty());
    const QJsonObject body = request.jsonBody();
    EXPECT_EQ(body.keys(), (QStringList {"browser", "extensionVersion", "os", "suggestedLabel"}));
    EXPECT_FALSE(body.value(QStringLiteral("os")).toString().isEmpty());
    EXPECT_TRUE(body.value(QStringLiteral("suggestedLabel")).toString().contains(QStringLiteral(" computer")));

    const auto& grant = m_emulator.state().deviceAuthorization.grants.last();
    EXPECT_EQ(m_code, grant.deviceCode);

    // The answer is well-formed but incomplete, and the decoding error has to reach the caller
    // instead of a half-filled result.
    m_emulator.injectReply(QStringLiteral("/api/device-auth/authorize"),
        EmulatorReply::data(
            QJsonObject {{"device_code", "d"}, {"user_code", "u"}, {"verification_uri", "v"}, {"expires_in", 900}}),
        1);
    EXPECT_THROW(test::runTask(DeviceAPIClient::authorizeDevice()), json::DecodeError);
}

// One scripted answer of the token endpoint: a reply, or none at all (the request times out).
using Answer = std::variant<EmulatorReply, std::monostate>;

// Builds a status 400 error envelope for the two codes that mean keep polling,
// authorization_pending and slow_down.
EmulatorReply pending(const char* code)
{
    return EmulatorReply::error(400, QString::fromLatin1(code), QStringLiteral("Not yet."));
}

struct PollCase
{
    const char* name;
    // In seconds. Anything below one is treated as one, so 0 and -4 both give pauses of 1s.
    qint64 interval;
    QList<Answer> answers;
    // One entry for each answer after which polling goes on. The first request goes out without a
    // pause, and an answer that ends polling adds none.
    QList<std::chrono::milliseconds> waits;
    // Empty when the user approves after the scripted answers.
    QString errorCode;
};

TEST_F(DeviceAuthorizationTest, PollingTable)
{
    // Short enough for the stalled answer, long enough that no answer of a loaded machine runs into it.
    DeviceAPIClient::setTimeouts({2s, 5s, 5s});
    // Each slow_down adds five seconds for good: from 5 two of them give 10 and 15, and a plain
    // pending answer keeps 15. A failure without an error envelope, such as an empty 503 or 429 or
    // a time-out, is retried after the current interval and does not change it. An envelope with
    // any other code ends polling even on a server error.
    const PollCase cases[] = {
        {"interval 0 polls a second apart", 0, {pending("authorization_pending"), pending("authorization_pending")},
            {1s, 1s}, {}},
        {"negative interval", -4, {pending("authorization_pending")}, {1s}, {}},
        {"slow_down lengthens every later wait", 5,
            {pending("slow_down"), pending("slow_down"), pending("authorization_pending")}, {10s, 15s, 15s}, {}},
        {"a transient failure waits the current interval and keeps it", 5,
            {pending("slow_down"), EmulatorReply::empty(503), pending("authorization_pending")}, {10s, 10s, 10s}, {}},
        {"rate limits and time-outs are retried", 2, {EmulatorReply::empty(429), std::monostate {}}, {2s, 2s}, {}},
        {"another error envelope ends at once", 5,
            {pending("authorization_pending"), EmulatorReply::error(400, "expired_token", "Expired.")}, {5s},
            QStringLiteral("expired_token")},
        {"an envelope on a server error is not transient", 5,
            {EmulatorReply::error(503, "maintenance", "Down for maintenance.")}, {}, QStringLiteral("maintenance")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A code gives tokens once, so each case needs a new one.
        authorize();
        // A clock per case, so that its list of sleeps holds this case alone.
        test::RecordingClock clock;
        m_emulator.clearFaults();
        // The request counts below are per case, so those of the previous one have to go.
        m_emulator.clearReceived();
        for (const Answer& answer : c.answers) {
            if (const auto* reply = std::get_if<EmulatorReply>(&answer))
                m_emulator.injectReply(QString::fromLatin1(kToken), *reply, 1);
            else
                m_emulator.stall(QString::fromLatin1(kToken), 1);
        }
        // Approved before polling starts, yet the scripted answers are served first. Only when
        // they are used up does the emulator's own answer deliver the tokens.
        approve();

        const Outcome outcome = poll(c.interval, clock);
        EXPECT_EQ(clock.sleeps(), c.waits);
        if (c.errorCode.isEmpty()) {
            ASSERT_TRUE(outcome.tokens);
            EXPECT_EQ(outcome.tokens->accessToken, m_emulator.state().currentTokens().accessToken);
            // One request for each scripted answer, plus the one that got the tokens.
            EXPECT_EQ(m_emulator.receivedCount(QString::fromLatin1(kToken)), c.answers.size() + 1);
            const QJsonObject body = m_emulator.received().last().jsonBody();
            EXPECT_EQ(body,
                (QJsonObject {
                    {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"}, {"device_code", m_code}}));
        } else {
            ASSERT_TRUE(outcome.error);
            try {
                // Rethrown to read its kind and code; an exception of another type is not caught
                // here and fails the test.
                std::rethrow_exception(outcome.error);
            } catch (const DeviceAPIError& error) {
                EXPECT_EQ(error.kind(), DeviceAPIError::Case::api);
                EXPECT_EQ(error.code(), c.errorCode);
            }
            // No request may follow the answer that ended polling.
            EXPECT_EQ(m_emulator.receivedCount(QString::fromLatin1(kToken)), c.answers.size());
        }
    }
}

TEST_F(DeviceAuthorizationTest, TheEmulatorsOwnPendingSlowDownAndApproval)
{
    // From an interval of 1 the single slow_down makes 6, and the two pending answers after it
    // keep 6, which gives three equal sleeps.
    m_emulator.state().deviceAuthorization.slowDownAnswers = 1;
    Outcome outcome;
    capture(DeviceAPIClient::waitForDeviceToken(m_code, 1, m_cancel, &m_clock), &outcome);
    for (int poll = 0; poll < 3; ++poll) {
        ASSERT_TRUE(test::spinUntil([&] { return m_clock.virtualClock().pendingSleeps() > 0; }));
        // Approval arrives during the third pause, after the third answer and before the fourth
        // request, which then gets the tokens.
        if (poll == 2)
            approve();
        m_clock.virtualClock().advance(m_clock.sleeps().last());
    }
    ASSERT_TRUE(test::spinUntil([&] { return outcome.done; }));
    EXPECT_TRUE(outcome.tokens);
    EXPECT_EQ(m_clock.sleeps(), (QList<std::chrono::milliseconds> {6s, 6s, 6s}));
    // The code gives tokens once.
    EXPECT_THROW(test::runTask(DeviceAPIClient::exchangeDeviceCode(m_code)), DeviceAPIError);
}

TEST_F(DeviceAuthorizationTest, CancellingEndsPollingInEveryWait)
{
    enum class During { pendingWait, transientWait, request };
    const std::pair<const char*, During> cases[] = {
        {"pending wait", During::pendingWait},
        {"wait after a transient failure", During::transientWait},
        {"request in flight", During::request},
    };
    for (const auto& [name, during] : cases) {
        SCOPED_TRACE(name);
        m_emulator.clearFaults();
        m_emulator.clearReceived();
        // A cancelled token stays cancelled, so each case starts with a new one.
        m_cancel = CancelToken::create();
        // The first case scripts nothing: the grant is not approved, so the emulator itself
        // answers that it is pending.
        if (during == During::transientWait)
            m_emulator.injectReply(QString::fromLatin1(kToken), EmulatorReply::empty(502), 1);
        if (during == During::request)
            m_emulator.stall(QString::fromLatin1(kToken), 1);
        Outcome outcome;
        capture(DeviceAPIClient::waitForDeviceToken(m_code, 5, m_cancel, &m_clock), &outcome);
        // Makes sure polling has reached the state under test; cancelling sooner would hit another
        // one. A request in flight shows by its arrival, a pause by a sleep on the clock.
        if (during == During::request)
            ASSERT_TRUE(test::spinUntil([&] { return m_emulator.receivedCount(QString::fromLatin1(kToken)) > 0; }));
        else
            ASSERT_TRUE(test::spinUntil([&] { return m_clock.virtualClock().pendingSleeps() > 0; }));
        // The clock is not moved after this, so a pending sleep can end only because the
        // cancellation wakes it.
        m_cancel.cancel();
        ASSERT_TRUE(test::spinUntil([&] { return outcome.done; }));
        ASSERT_TRUE(outcome.error);
        try {
            std::rethrow_exception(outcome.error);
        } catch (const DeviceAPIError& error) {
            EXPECT_EQ(error.kind(), DeviceAPIError::Case::cancelled);
            EXPECT_EQ(error.description(), QStringLiteral("Linking was cancelled."));
        }
        EXPECT_EQ(m_emulator.receivedCount(QString::fromLatin1(kToken)), 1);
    }

    // A task cancelled before it starts sends nothing.
    m_emulator.clearReceived();
    Outcome outcome;
    // m_cancel is still the token cancelled in the last pass of the loop.
    capture(DeviceAPIClient::waitForDeviceToken(m_code, 5, m_cancel, &m_clock), &outcome);
    // Checked without spinning: the task has to fail inside the call to capture, before it first
    // waits for anything.
    EXPECT_TRUE(outcome.done && outcome.error);
    EXPECT_EQ(m_emulator.receivedCount(QString::fromLatin1(kToken)), 0);
}

} // namespace
} // namespace vantrel
