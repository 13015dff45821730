/*
 * Checks the device API client, from its error values up to whole exchanges with local servers.
 * The first tests are plain tables over descriptions, unauthorized reasons and the transient
 * check. The transport tests point the client at a server through VANTREL_WEB_ORIGIN, prepare a
 * reply or fault for a path, run the request to its end, then inspect the exception and often what
 * the server received. Origin, time-outs and faults outlast a single request, so tables that vary
 * them set them again for each row. The last test destroys the application in a child process.
 */
#include "core/device_api_client.h"

#include "core/ai_vendor.h"
#include "core/organization_settings.h"
#include "tests/core/device_api_fixture.h"
#include "tests/support/tls_test_server.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTcpServer>
#include <QThread>

#include <cstdlib>
#include <functional>
#include <thread>

namespace vantrel {
namespace {

using emulator::EmulatorReply;
using test::DeviceAPIFixture;
using test::failureOf;

TEST(DeviceAPIError, Descriptions)
{
    struct Case
    {
        const char* name;
        DeviceAPIError error;
        const char* description;
    };
    // An api error shows the service's message and leaves its code out, while an http error has
    // only the status to build its sentence from.
    const Case cases[] = {
        {"api shows the message", DeviceAPIError::api(u"quota"_qs, u"Try later"_qs, std::nullopt), "Try later"},
        {"http names the status", DeviceAPIError::http(503), "The Vantrel service returned HTTP 503."},
        {"message shows its text", DeviceAPIError::message(u"No code"_qs), "No code"},
        {"cancelled", DeviceAPIError::cancelled(), "Linking was cancelled."},
        {"missing token", DeviceAPIError::missingToken(), "Device access token is required."},
        {"revoked", DeviceAPIError::deviceRevoked(), "This device is no longer linked to Vantrel Pro."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.description(), QString::fromUtf8(c.description));
        // what() must give the same text as description(), so a handler that knows only
        // std::exception reads the same sentence.
        EXPECT_STREQ(c.error.what(), c.description);
    }
}

TEST(UnauthorizedReason, MatchesWholeStringExactly)
{
    struct Case
    {
        const char* reason;
        UnauthorizedReason expected;
    };
    // Nothing is trimmed or case-folded before the comparison: a capital letter or one trailing
    // space is enough to end up as other, as does an empty reason.
    constexpr Case kCases[] = {
        {"token_missing", UnauthorizedReason::tokenMissing},
        {"token_expired", UnauthorizedReason::tokenExpired},
        {"token_invalid", UnauthorizedReason::tokenInvalid},
        {"device_revoked", UnauthorizedReason::deviceRevoked},
        {"refresh_invalid", UnauthorizedReason::refreshInvalid},
        {"account_deleted", UnauthorizedReason::accountDeleted},
        {"Token_Expired", UnauthorizedReason::other},
        {"token_expired ", UnauthorizedReason::other},
        {"", UnauthorizedReason::other},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(unauthorizedReason(QString::fromUtf8(c.reason)), c.expected);
    }
}

TEST(IsTransientNetworkError, Table)
{
    struct Case
    {
        const char* name;
        // The rows need errors of unrelated types, so each row builds its own inside a closure
        // that runs only in the loop.
        std::function<bool()> check;
        bool transient;
    };
    // Taking the base class makes each row pass through a std::exception reference, so the
    // function under test has to find the real type itself.
    const auto transient = [](const std::exception& e) { return isTransientNetworkError(e); };
    // Among statuses, 408, 429 and the tested ones from 500 up are transient; 499 pins the lower
    // edge of that range. An api error is not transient, since the service did answer with a
    // reason. Among transport errors the Qt code decides: a lost connection or failed handshake
    // may pass, whereas a cancelled operation, an unknown protocol or a rejected certificate does
    // not.
    const Case cases[] = {
        {"http 408", [&] { return transient(DeviceAPIError::http(408)); }, true},
        {"http 429", [&] { return transient(DeviceAPIError::http(429)); }, true},
        {"http 500", [&] { return transient(DeviceAPIError::http(500)); }, true},
        {"http 503", [&] { return transient(DeviceAPIError::http(503)); }, true},
        {"http 400", [&] { return transient(DeviceAPIError::http(400)); }, false},
        {"http 401", [&] { return transient(DeviceAPIError::http(401)); }, false},
        {"http 499", [&] { return transient(DeviceAPIError::http(499)); }, false},
        {"api error from a 503", [&] { return transient(DeviceAPIError::api(u"busy"_qs, u"Busy"_qs, {})); }, false},
        {"missing token", [&] { return transient(DeviceAPIError::missingToken()); }, false},
        {"time-out", [&] { return transient(TransportError::timedOut()); }, true},
        {"cancelled", [&] { return transient(TransportError::cancelled()); }, false},
        {"host not found", [&] { return transient(TransportError(QNetworkReply::HostNotFoundError, {})); }, true},
        {"connection lost", [&] { return transient(TransportError(QNetworkReply::RemoteHostClosedError, {})); }, true},
        {"TLS handshake", [&] { return transient(TransportError(QNetworkReply::SslHandshakeFailedError, {})); }, true},
        {"rejected certificate", [&] { return transient(TransportError::certificateRejected({})); }, false},
        {"operation cancelled", [&] { return transient(TransportError(QNetworkReply::OperationCanceledError, {})); },
            false},
        {"insecure origin", [&] { return transient(TransportError(QNetworkReply::ProtocolUnknownError, {})); }, false},
        {"decoding", [&] { return transient(json::DecodeError(u"bad"_qs)); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.check(), c.transient);
    }
}

TEST(FailureDescription, UsersReadASentenceOfOursForEachKindOfFailure)
{
    struct Case
    {
        const char* name;
        // An exception_ptr keeps errors of different types in one table without slicing them to a
        // common base.
        std::exception_ptr failure;
        const char* description;
    };
    // Given to most transport rows as the library's own text. No expected sentence contains it, so
    // a row fails if that text leaks through to the user.
    const QString library = u"Connection refused"_qs;
    // Only the api error passes its own text on. A failed handshake and a rejected certificate get
    // different advice although both are TLS failures, and UnknownContentError, which the client
    // raises for a body over its cap, is worded as an unusable answer and not as a connection
    // problem. The text of an unfamiliar exception, here bad_alloc, is dropped.
    const Case cases[] = {
        {"api error", std::make_exception_ptr(DeviceAPIError::api(u"quota"_qs, u"Try later"_qs, {})), "Try later"},
        {"refused", std::make_exception_ptr(TransportError(QNetworkReply::ConnectionRefusedError, library)),
            "Couldn’t connect to Vantrel. Check your internet connection and try again."},
        {"host not found", std::make_exception_ptr(TransportError(QNetworkReply::HostNotFoundError, library)),
            "Couldn’t connect to Vantrel. Check your internet connection and try again."},
        {"proxy", std::make_exception_ptr(TransportError(QNetworkReply::ProxyAuthenticationRequiredError, library)),
            "Couldn’t connect to Vantrel through the proxy. Check your proxy settings and try again."},
        {"handshake", std::make_exception_ptr(TransportError(QNetworkReply::SslHandshakeFailedError, library)),
            "Couldn’t set up a secure connection to Vantrel. Check your internet connection and try again."},
        {"certificate", std::make_exception_ptr(TransportError::certificateRejected(library)),
            "Couldn’t connect to Vantrel securely because its certificate isn’t trusted. Check the system’s date "
            "and time, or ask your network administrator."},
        {"time-out", std::make_exception_ptr(TransportError::timedOut()),
            "Vantrel took too long to answer. Check your internet connection and try again."},
        {"cancelled", std::make_exception_ptr(TransportError::cancelled()), "The request was cancelled."},
        {"too large", std::make_exception_ptr(TransportError(QNetworkReply::UnknownContentError, library)),
            "Vantrel’s answer couldn’t be used. Try again later."},
        {"undecodable", std::make_exception_ptr(json::DecodeError(u"\"items\": missing"_qs)),
            "Vantrel’s answer couldn’t be read. Try again later."},
        {"anything else", std::make_exception_ptr(std::runtime_error("bad_alloc")), "Something went wrong. Try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureDescription(c.failure), QString::fromUtf8(c.description));
    }
}

// Adds nothing to the fixture; it gives these tests a suite name of their own. Each TEST_F gets a
// fresh fixture, but the rows of a table inside one test share it.
class DeviceAPITransport : public DeviceAPIFixture
{
};

// One reply of the service, and what each form of the request makes of it.
TEST_F(DeviceAPITransport, RepliesToOutcomes)
{
    // The three request forms treat the data member differently: the catalog must have it, the
    // settings may have it null, and the POST finishes without a result to decode.
    enum class Call { catalog, optionalSettings, postWithoutResult };
    // With none the task ends normally but yields an empty optional; with value it ends normally
    // and has its result.
    enum class Expect { value, none, api, http, decoding };
    struct Case
    {
        const char* name;
        Call call;
        int status;
        const char* body;
        Expect expect;
        const char* code = "";
        const char* message = "";
        std::optional<QString> reason = std::nullopt;
    };
    // A well-formed error object wins over the status, so the quota row fails even on 200. It
    // needs a message, and a reason that is a string, null or absent; otherwise the status
    // decides, which turns the malformed 401 and 403 into http errors. For an optional result,
    // null data means no value, but a missing data member is a decoding error.
    const Case cases[] = {
        {"error envelope wins over 200", Call::catalog, 200, R"({"error":{"code":"quota","message":"Try later"}})",
            Expect::api, "quota", "Try later"},
        {"unauthorized with reason", Call::catalog, 401,
            R"({"error":{"code":"unauthorized","message":"Expired","reason":"token_expired"}})", Expect::api,
            "unauthorized", "Expired", u"token_expired"_qs},
        {"error without message is no envelope", Call::catalog, 401, R"({"error":{"code":"unauthorized"}})",
            Expect::http},
        {"reason of the wrong type is no envelope", Call::catalog, 403,
            R"({"error":{"code":"x","message":"y","reason":5}})", Expect::http},
        {"null error with data", Call::catalog, 200, R"({"error":null,"data":{"vendors":[]}})", Expect::value},
        {"null data of an optional result", Call::optionalSettings, 200, R"({"data":null})", Expect::none},
        {"null data of a required result", Call::catalog, 200, R"({"data":null})", Expect::decoding},
        {"missing data", Call::optionalSettings, 200, R"({"result":{}})", Expect::decoding},
        {"not JSON on 200", Call::catalog, 200, "<html>", Expect::decoding},
        {"server error without envelope", Call::catalog, 500, "oops", Expect::http},
        {"204 without body", Call::postWithoutResult, 204, "", Expect::value},
        {"error envelope on a POST", Call::postWithoutResult, 409,
            R"({"error":{"code":"conflict","message":"Already pending","reason":null}})", Expect::api, "conflict",
            "Already pending"},
        {"POST rejected without envelope", Call::postWithoutResult, 400, "", Expect::http},
    };
    const QString path = u"/api/probe"_qs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one path, so the reply injected for the previous row has to go first.
        m_emulator.clearFaults();
        m_emulator.injectReply(path, EmulatorReply::raw(c.status, c.body));
        std::exception_ptr failure;
        bool gotValue = false;
        try {
            switch (c.call) {
            case Call::catalog:
                test::runTask(DeviceAPIClient::get<AiVendorListResponse>(path, false));
                gotValue = true;
                break;
            case Call::optionalSettings:
                // Null data gives an empty optional without throwing, so has_value() is what tells
                // none from value.
                gotValue
                    = test::runTask(DeviceAPIClient::get<std::optional<OrganizationSettings>>(path, false)).has_value();
                break;
            case Call::postWithoutResult:
                test::runTask(DeviceAPIClient::post(path, {{u"k"_qs, u"v"_qs}}, false));
                gotValue = true;
                break;
            }
        } catch (...) {
            // Kept for the second switch, where each expected outcome rethrows it against handlers
            // of its own. It stays null when the task ends normally.
            failure = std::current_exception();
        }
        // Both outcomes without an error share a branch; gotValue alone separates them.
        switch (c.expect) {
        case Expect::value:
        case Expect::none:
            EXPECT_FALSE(failure);
            EXPECT_EQ(gotValue, c.expect == Expect::value);
            break;
        case Expect::api:
            try {
                std::rethrow_exception(failure);
            } catch (const DeviceAPIError& e) {
                EXPECT_EQ(e.kind(), DeviceAPIError::Case::api);
                EXPECT_EQ(e.code(), QString::fromUtf8(c.code));
                EXPECT_EQ(e.description(), QString::fromUtf8(c.message));
                EXPECT_EQ(e.reason(), c.reason);
            } catch (...) {
                ADD_FAILURE() << "expected an api error";
            }
            break;
        case Expect::http:
            try {
                std::rethrow_exception(failure);
            } catch (const DeviceAPIError& e) {
                EXPECT_EQ(e.kind(), DeviceAPIError::Case::http);
                // The expected sentence is built from the row's status, which shows that the
                // number reached the error unchanged.
                EXPECT_EQ(e.description(), u"The Vantrel service returned HTTP %1."_qs.arg(c.status));
            } catch (...) {
                ADD_FAILURE() << "expected an http error";
            }
            break;
        case Expect::decoding:
            EXPECT_THROW(std::rethrow_exception(failure), json::DecodeError);
            break;
        }
    }
}

TEST_F(DeviceAPITransport, RequestsCarryJsonHeadersAndBearerOnlyWhenAuthorized)
{
    // The tokens are good for another hour, so the authorized call can use the stored access token
    // without refreshing it first.
    storeIssuedTokens(std::chrono::hours(1));
    m_emulator.injectReply(u"/api/probe"_qs, EmulatorReply::empty(204));

    // Each task runs to its end before the next starts, which fixes the order of the received
    // requests: the POST at 0, the GET at 1.
    test::runTask(DeviceAPIClient::post(u"/api/probe"_qs, {{u"reason"_qs, u"work"_qs}}, true));
    test::runTask(DeviceAPIClient::get<AiVendorListResponse>(QString::fromLatin1(kVendors), false));

    const auto received = m_emulator.received();
    // The exact count also shows that no token refresh was sent. It is an ASSERT because the
    // indexed reads below need both entries.
    ASSERT_EQ(received.size(), 2);
    const auto& post = received.at(0);
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.header("Content-Type"), "application/json");
    EXPECT_EQ(post.header("Accept"), "application/json");
    EXPECT_EQ(post.header("Authorization"), "Bearer access-1");
    // Comparing parsed objects keeps the check independent of spacing and key order in the body.
    EXPECT_EQ(QJsonDocument::fromJson(post.body).object(), (QJsonObject {{u"reason"_qs, u"work"_qs}}));
    const auto& get = received.at(1);
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.header("Accept"), "application/json");
    // The tokens are still stored at this point; the header is missing because this call was made
    // with false.
    EXPECT_TRUE(get.header("Authorization").isEmpty());
}

TEST_F(DeviceAPITransport, AuthorizedCallWithoutAccessTokenSendsNothing)
{
    // The access token is empty, yet the refresh token and an expiry an hour ahead are there. The
    // call must fail with missingToken and not try to obtain a new access token.
    storeTokens(DeviceTokens {QString(), u"refresh"_qs, m_clock.now().addSecs(3600)});

    const auto failure = failureOf(DeviceAPIClient::get<AiVendorListResponse>(QString::fromLatin1(kPolicies), true));

    try {
        std::rethrow_exception(failure);
    } catch (const DeviceAPIError& e) {
        EXPECT_EQ(e.kind(), DeviceAPIError::Case::missingToken);
    }
    // Not even a refresh request may reach the service: the call fails before anything is sent.
    EXPECT_TRUE(m_emulator.received().isEmpty());
}

TEST_F(DeviceAPITransport, RedirectIsAnHttpStatusAndNotFollowed)
{
    EmulatorReply redirect = EmulatorReply::empty(302);
    // The target is a path that the emulator serves itself, so a redirect that was followed would
    // be counted by requests(kVendors) below.
    redirect.headers.append({"Location", (m_emulator.origin() + QString::fromLatin1(kVendors)).toUtf8()});
    m_emulator.injectReply(u"/api/probe"_qs, redirect);

    const auto failure = failureOf(DeviceAPIClient::get<AiVendorListResponse>(u"/api/probe"_qs, false));

    try {
        std::rethrow_exception(failure);
    } catch (const DeviceAPIError& e) {
        EXPECT_EQ(e.status(), 302);
    }
    EXPECT_EQ(requests(kVendors), 0);
}

// Exchanges that end without an HTTP response raise TransportError of the right kind.
TEST_F(DeviceAPITransport, FailuresWithoutResponse)
{
    using namespace std::chrono_literals;
    enum class Setup { drop, stall, closedPort, insecureOrigin };
    struct Case
    {
        const char* name;
        Setup setup;
        // The first value limits how long a transfer may stall, the second the whole exchange.
        // Empty braces give the defaults.
        DeviceAPITimeouts timeouts;
        bool cancelOnceReceived;
        TransportError::Kind kind;
        bool transient;
    };
    // Both time-out rows use the same stalled path and differ in which limit is 150 ms; the other
    // limits are far longer and cannot fire first. Either way the kind is timedOut. The last two
    // rows are both of kind network, yet only the closed port is worth another attempt.
    const Case cases[] = {
        {"dropped connection", Setup::drop, {}, false, TransportError::Kind::network, true},
        {"stalled transfer", Setup::stall, {150ms, 30s, 60s}, false, TransportError::Kind::timedOut, true},
        {"overall deadline", Setup::stall, {60s, 150ms, 60s}, false, TransportError::Kind::timedOut, true},
        {"caller cancels", Setup::stall, {}, true, TransportError::Kind::cancelled, false},
        {"closed port", Setup::closedPort, {}, false, TransportError::Kind::network, true},
        {"plain http off loopback", Setup::insecureOrigin, {}, false, TransportError::Kind::network, false},
    };
    const QString path = u"/api/probe"_qs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_emulator.clearFaults();
        m_emulator.clearReceived();
        // Set again for each row, since the closed-port and insecure-origin rows replace it. The
        // time-outs below are reset for the same reason.
        qputenv("VANTREL_WEB_ORIGIN", m_emulator.origin().toUtf8());
        DeviceAPIClient::setTimeouts(c.timeouts);
        switch (c.setup) {
        case Setup::drop:
            m_emulator.dropConnections(path);
            break;
        case Setup::stall:
            m_emulator.stall(path);
            break;
        case Setup::closedPort: {
            // Listening without a port number lets the system pick a free one. The probe is
            // destroyed at the end of this block, so the port is closed again by the time the
            // client connects to it.
            QTcpServer probe;
            ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
            qputenv("VANTREL_WEB_ORIGIN", u"http://127.0.0.1:%1"_qs.arg(probe.serverPort()).toUtf8());
            break;
        }
        case Setup::insecureOrigin:
            qputenv("VANTREL_WEB_ORIGIN", "http://192.0.2.1");
            break;
        }

        const auto cancel = CancelToken::create();
        auto task = DeviceAPIClient::get<AiVendorListResponse>(path, false, cancel);
        if (c.cancelOnceReceived) {
            // Waiting for the request to arrive makes the cancellation hit an exchange in flight
            // and not one that has yet to start. It relies on the task running from the call to
            // get, before failureOf waits for it.
            ASSERT_TRUE(test::spinUntil([&] { return !m_emulator.received().isEmpty(); }));
            cancel.cancel();
        }
        const auto failure = failureOf(std::move(task));

        try {
            std::rethrow_exception(failure);
        } catch (const TransportError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            EXPECT_EQ(isTransientNetworkError(e), c.transient);
            // The network library's words stay in the log.
            if (e.kind() == TransportError::Kind::network) {
                // An empty text would fail here too, because every string contains the empty one,
                // so the error must also carry a text for the log.
                EXPECT_FALSE(failureDescription(failure).contains(e.text())) << e.text().toStdString();
            }
        } catch (...) {
            ADD_FAILURE() << "expected a transport error";
        }
        // One request means that the client did not retry by itself after the time-out or the
        // cancellation.
        if (c.setup == Setup::stall) {
            EXPECT_EQ(m_emulator.received().size(), 1);
        }
    }
}

// Bodies are taken as they arrive: one past its endpoint's cap ends the exchange, and one that keeps coming
// ends at the overall deadline.
TEST_F(DeviceAPITransport, OversizedAndEndlessBodiesFail)
{
    using namespace std::chrono_literals;
    constexpr qint64 kMiB = 1024 * 1024;
    struct Case
    {
        const char* name;
        const char* path;
        qint64 length; // negative: endless
        std::chrono::milliseconds pace;
        std::chrono::milliseconds deadline;
        TransportError::Kind kind;
    };
    // The first three rows have 60 s, so they must end at the cap. The trickle sends a piece only
    // every 10 ms and is cut off after 300 ms, before it can grow to its cap; as data keeps
    // coming, the stall limit does not end it.
    const Case cases[] = {
        {"catalog of 200 MiB", kVendors, 200 * kMiB, 0ms, 60s, TransportError::Kind::network},
        {"settings of 200 MiB", kSettings, 200 * kMiB, 0ms, 60s, TransportError::Kind::network},
        {"endless catalog", kVendors, -1, 0ms, 60s, TransportError::Kind::network},
        {"endless trickle", kSettings, -1, 10ms, 300ms, TransportError::Kind::timedOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_emulator.clearFaults();
        m_emulator.streamBody(QString::fromLatin1(c.path), c.length, c.pace);
        // Only the middle value, the overall deadline, varies; the others stay at 60 s so that
        // they do not end a row first.
        DeviceAPIClient::setTimeouts({60s, c.deadline, 60s});

        const auto failure
            = failureOf(DeviceAPIClient::send(DeviceAPIClient::makeRequest("GET", QString::fromLatin1(c.path))));
        try {
            std::rethrow_exception(failure);
        } catch (const TransportError& e) {
            EXPECT_EQ(e.kind(), c.kind);
            if (c.kind == TransportError::Kind::network) {
                // Going over the cap is reported as a network error with this code, which sets it
                // apart from network errors that deserve a retry.
                EXPECT_EQ(e.networkError(), QNetworkReply::UnknownContentError);
                EXPECT_FALSE(isTransientNetworkError(e)) << "the same body comes again";
            }
        } catch (...) {
            ADD_FAILURE() << "expected a transport error";
        }
        // Qt's network thread may still read a body of announced length to its end, without keeping it.
        if (c.length < 0) {
            // The emulator learns of the closed connection through later events, so the count is
            // polled and not read once.
            EXPECT_TRUE(test::spinUntil([&] { return m_emulator.openStreams() == 0; })) << "the connection was let go";
        }
    }
}

// The emulator on a thread of its own, so that it answers while the test's thread is held up.
class EmulatorOnItsOwnThread final
{
public:
    EmulatorOnItsOwnThread()
    {
        // The emulator has no parent, which moveToThread requires. It is moved before the thread
        // starts, and its listening is set up later through run, so that its sockets are created
        // on that thread.
        m_emulator->moveToThread(&m_thread);
        m_thread.start();
    }
    ~EmulatorOnItsOwnThread()
    {
        // The order matters: the deletion is queued for the emulator's thread, Qt carries it out
        // as that thread finishes, and wait() keeps m_thread alive until then. Deleting the
        // emulator directly would destroy it from the wrong thread.
        m_emulator->deleteLater();
        m_thread.quit();
        m_thread.wait();
    }

    // Runs `step` on the emulator's thread and waits for it.
    void run(const std::function<void(emulator::DeviceServiceEmulator&)>& step)
    {
        // Blocking keeps `step` and whatever it captures by reference alive until it has run.
        // Called from the emulator's own thread, this would deadlock.
        QMetaObject::invokeMethod(
            m_emulator, [&] { step(*m_emulator); }, Qt::BlockingQueuedConnection);
    }
    qint64 streamedBytes() const { return m_emulator->streamedBytes(); }

private:
    QThread m_thread;
    emulator::DeviceServiceEmulator* m_emulator = new emulator::DeviceServiceEmulator;
};

// Holds this thread up before each of the first events Qt delivers to a network reply, as a loaded machine
// does when it gives the thread no turn; Qt's network thread goes on meanwhile.
class HeldUpReplyEvents final : public QObject
{
public:
    explicit HeldUpReplyEvents(int events)
        : m_left(events)
    {
        // A filter on the application object sees an event before the receiver does, so replies
        // created later inside the client are covered without access to them.
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~HeldUpReplyEvents() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // MetaCall events carry calls queued from another thread, which is how Qt's network thread
        // reports to a reply. Other events pass without using up the count.
        if (m_left > 0 && event->type() == QEvent::MetaCall && qobject_cast<QNetworkReply*>(watched)) {
            --m_left;
            // Sleeping blocks the whole thread, its event loop included; a nested event loop would
            // go on delivering events and hide the problem.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        // Returning false lets the event continue to the reply: it is late but not lost.
        return false;
    }

private:
    int m_left;
};

// Qt's network thread reads a body only as fast as it is taken here, however late this thread gets its turns
// as the request goes out: with and without a body to send, an endless body sent at full speed ends the
// exchange at its cap, and the service got little more than the cap written.
TEST_F(DeviceAPITransport, AnEndlessBodyEndsAtItsCapWhenTheSendingThreadIsHeldUp)
{
    using namespace std::chrono_literals;
    constexpr qint64 kMiB = 1024 * 1024;
    // The cap, plus what the kernel's socket buffers on both ends hold.
    constexpr qint64 kNearTheCap = 32 * kMiB;
    struct Case
    {
        const char* name;
        QByteArray method;
        const char* path;
        QByteArray body;
    };
    // The two rows use different endpoints, so each is measured against the cap of its own
    // request.
    const Case cases[] = {
        {"GET without a body", "GET", kPolicies, {}},
        {"POST with a body", "POST", kToken, "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new emulator for each row starts the count of streamed bytes afresh and is torn down
        // at the end of the row.
        EmulatorOnItsOwnThread service;
        QString origin;
        // The origin is read after listening has begun, when the port is known. Writing to the
        // local is fine because run waits for the step.
        service.run([&](emulator::DeviceServiceEmulator& emulator) {
            emulator.listenOnLoopback();
            emulator.streamBody(QString::fromLatin1(c.path), -1);
            origin = emulator.origin();
        });
        qputenv("VANTREL_WEB_ORIGIN", origin.toUtf8());
        DeviceAPIRequest request = DeviceAPIClient::makeRequest(c.method, QString::fromLatin1(c.path));
        request.body = c.body;
        // Read before the request is moved into send.
        const qint64 cap = request.maxReplyBytes;

        const auto cancel = CancelToken::create();
        std::exception_ptr failure;
        // The task's error is written through the pointer, so `failure` must outlive the task and
        // is read only once `settled` is ready.
        auto settled = test::detail::settle(DeviceAPIClient::send(std::move(request), cancel), &failure);
        {
            // The inner scope removes the filter before the clean-up below. At most three events
            // are delayed, 600 ms in all, during which an unthrottled body could run far past the
            // cap.
            HeldUpReplyEvents heldUp(3);
            // A body that runs away is cut short here, not at the exchange's deadline.
            EXPECT_TRUE(
                test::spinUntil([&] { return settled.isReady() || service.streamedBytes() > cap + kNearTheCap; }, 60s));
        }
        // Ends an exchange that overran and is still going, so that the row can finish. After a
        // failure at the cap there is nothing left to cancel.
        cancel.cancel();
        // An ASSERT, because the checks after it read `failure`, which is settled only then.
        ASSERT_TRUE(test::spinUntil([&] { return settled.isReady(); }));

        // This is what tells the two ways out of the wait apart: a body that ran away has already
        // passed this limit.
        EXPECT_LT(service.streamedBytes(), cap + kNearTheCap);
        try {
            std::rethrow_exception(failure);
        } catch (const TransportError& e) {
            EXPECT_EQ(e.networkError(), QNetworkReply::UnknownContentError) << "failed at the cap";
        } catch (...) {
            ADD_FAILURE() << "expected a transport error";
        }
    }
}

TEST_F(DeviceAPITransport, ACatalogOfAHundredThousandHostsIsTaken)
{
    QJsonArray vendors;
    // 5000 vendors with 20 hosts each make the 100,000 hosts. A host such as
    // service-19.eu-west.vendor-4999.example-assistants.com has 53 characters, so the hosts alone
    // take more than 5 MB of JSON, which the catalog's cap must leave room for.
    for (int v = 0; v < 5000; ++v) {
        const QString domain = u"vendor-%1.example-assistants.com"_qs.arg(v);
        QJsonArray hosts;
        for (int h = 0; h < 20; ++h)
            hosts.append(u"service-%1.eu-west.%2"_qs.arg(h).arg(domain));
        vendors.append(QJsonObject {{u"id"_qs, u"vendor-%1"_qs.arg(v)}, {u"name"_qs, u"Vendor %1 Assistant"_qs.arg(v)},
            {u"mainDomain"_qs, domain}, {u"hosts"_qs, hosts},
            {u"logoUrl"_qs, u"https://cdn.example.com/logos/vendor-%1.svg"_qs.arg(v)}});
    }
    // The catalog is served from the emulator's state and not as an injected reply, so it takes
    // the ordinary route of the endpoint.
    m_emulator.state().vendors = vendors;
    const auto reply = test::runTask(DeviceAPIClient::get<AiVendorListResponse>(QString::fromLatin1(kVendors), false));
    qsizetype hosts = 0;
    for (const auto& vendor : reply.vendors)
        hosts += vendor.hosts.size();
    EXPECT_EQ(hosts, 100'000);
}

// A certificate the machine does not trust fails the same way on every attempt; a handshake that the
// network breaks off may go through on the next.
TEST_F(DeviceAPITransport, CertificateFailuresAreNotTransientButAnInterruptedHandshakeIs)
{
    using namespace std::chrono_literals;
    using Behaviour = test::TlsTestServer::Behaviour;
    enum class Outcome { succeeds, certificateRejected, transient };
    struct Case
    {
        const char* name;
        Behaviour behaviour;
        std::optional<test::TestIdentity> identity;
        Outcome outcome;
    };
    const test::TestIdentity authority = test::makeIdentity({.commonName = u"Test Authority"_qs, .authority = true});
    // The client connects by IP address, so the certificate has to list it as an IP entry for the
    // host check to pass.
    const test::CertificateRequest loopback {.commonName = u"127.0.0.1"_qs, .ipAddresses = {u"127.0.0.1"_qs}};
    // A copy of the valid request with both dates in the past, so that expiry is its only defect.
    test::CertificateRequest expired = loopback;
    expired.validFrom = -48h;
    expired.validUntil = -24h;
    const test::CertificateRequest otherHost {.commonName = u"other.example"_qs, .dnsNames = {u"other.example"_qs}};
    // Each rejected row has one thing wrong: the self-signed one names the right host but lacks
    // the authority, the next has the authority but the wrong name, the third is out of date. The
    // last two rows need no identity, since their server never completes a handshake.
    const Case cases[] = {
        {"trusted certificate", Behaviour::serve, test::makeIdentity(loopback, &authority), Outcome::succeeds},
        {"self-signed certificate", Behaviour::serve, test::makeIdentity(loopback), Outcome::certificateRejected},
        {"certificate of another host", Behaviour::serve, test::makeIdentity(otherHost, &authority),
            Outcome::certificateRejected},
        {"expired certificate", Behaviour::serve, test::makeIdentity(expired, &authority),
            Outcome::certificateRejected},
        {"handshake cut short", Behaviour::cutHandshake, std::nullopt, Outcome::transient},
        {"plain text in place of a handshake", Behaviour::answerPlainText, std::nullopt, Outcome::transient},
    };
    // Trust has to last through the whole loop; without it the rows signed by the authority would
    // be rejected for their issuer and not for the defect under test.
    const test::ScopedTrustedAuthority trust(authority.certificate);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TlsTestServer server(c.behaviour, c.identity);
        ASSERT_TRUE(server.isListening());
        qputenv("VANTREL_WEB_ORIGIN", server.origin().toUtf8());
        DeviceAPIRequest request = DeviceAPIClient::makeRequest("GET", u"/api/probe"_qs);
        const auto failure = failureOf(DeviceAPIClient::send(std::move(request)));
        // This row is the control: it shows that the other rows fail because of their certificate
        // or handshake and not because the server cannot be reached.
        if (c.outcome == Outcome::succeeds) {
            EXPECT_FALSE(failure) << "the server is reachable once its certificate is trusted";
            continue;
        }
        ASSERT_TRUE(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const TransportError& e) {
            // Comparing two Booleans checks both directions: a certificate failure must have this
            // kind, and a broken handshake must not. The transient check below works the same way.
            EXPECT_EQ(e.kind() == TransportError::Kind::certificateRejected, c.outcome == Outcome::certificateRejected)
                << e.text().toStdString();
            EXPECT_EQ(isTransientNetworkError(e), c.outcome == Outcome::transient) << e.text().toStdString();
        } catch (...) {
            ADD_FAILURE() << "expected a transport error";
        }
    }
}

// A session that outlives the application has an HTTP thread that may deliver an event just as the
// application's destructor clears the application object, which Qt reads without a lock: a crash at exit.
TEST(UrlSessionDeathTest, TheApplicationThreadsSessionEndsWhileTheApplicationStands)
{
    // EXPECT_EXIT runs the block in a child process, so the other tests keep their application.
    // The flag starts false and turns true only if the session is destroyed while instance() is
    // still set; a session that is never destroyed, or too late, gives exit code 1. _Exit skips
    // static destructors, so a session that lasted until then cannot count as ended in time.
    EXPECT_EXIT(
        {
            bool applicationStood = false;
            QObject::connect(&DeviceAPIClient::urlSession(), &QObject::destroyed,
                [&] { applicationStood = QCoreApplication::instance() != nullptr; });
            // What the end of main does, without freeing the application's storage on main's stack.
            QCoreApplication::instance()->~QCoreApplication();
            std::_Exit(applicationStood ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace vantrel
