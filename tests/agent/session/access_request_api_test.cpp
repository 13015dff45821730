/*
 * Checks how access requests are built, sent, cancelled and listed. The first two tests run the
 * body and path builders over tables of inputs and need no service. The others run the device
 * client against an emulator, after linking, and compare both what the emulator received and the
 * state it now holds. Requests to cancel or list are written straight into that state, so these
 * tests start from known ids and statuses.
 */
#include "agent/session/access_request_api.h"
#include "agent/session/device_access_request.h"
#include "core/token_refresh.h"
#include "tests/agent/session/device_service_fixture.h"
#include "tests/support/qt_printers.h"

#include <QJsonArray>

namespace vantrel {
namespace {

using Body = DeviceAPIClient::Body;

TEST(AccessRequestSubmissionBody, Table)
{
    // 600 plain letters are 600 characters and 600 code units, so this case fixes the limit of 500
    // but not the unit it is counted in; the emoji case does that.
    const QString long600(600, QLatin1Char('j'));
    // One repeat is a single visible character made of five UTF-16 code units: two for the woman,
    // one for the joiner, two for the laptop. A cut at 500 code units would leave 100 repeats,
    // while the expected body keeps 500.
    const QString emoji600 = QString(QStringLiteral("👩‍💻")).repeated(600);
    const struct
    {
        const char* name;
        QString host;
        // No justification and one that is blank after trimming expect the same body: the key is
        // left out, not sent as an empty string.
        std::optional<QString> justification;
        Body expected;
    } cases[] = {
        {"host trimmed and lower-cased, no justification", QStringLiteral("  Chat.Example.AI \n"), std::nullopt,
            {{"pageUrl", "https://chat.example.ai/"}, {"duration", "3h"}}},
        {"blank justification", QStringLiteral("a.ai"), QStringLiteral(" \n\t "),
            {{"pageUrl", "https://a.ai/"}, {"duration", "3h"}}},
        {"justification trimmed", QStringLiteral("a.ai"), QStringLiteral("  for a report \n"),
            {{"pageUrl", "https://a.ai/"}, {"duration", "3h"}, {"justification", "for a report"}}},
        {"justification cut to 500 characters", QStringLiteral("a.ai"), long600,
            {{"pageUrl", "https://a.ai/"}, {"duration", "3h"}, {"justification", long600.left(500)}}},
        {"characters, not code units", QStringLiteral("a.ai"), emoji600,
            {{"pageUrl", "https://a.ai/"}, {"duration", "3h"},
                {"justification", QString(QStringLiteral("👩‍💻")).repeated(500)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(accessRequestSubmissionBody(c.host, QStringLiteral("3h"), c.justification), c.expected);
    }
}

TEST(AccessRequestCancelPath, TheIdStaysOnePathSegment)
{
    // The id is encoded exactly once. A slash becomes %2F and so cannot start another segment, and
    // a percent sign becomes %25, so the id "%2F" goes out as %252F and decodes to the same text
    // again.
    const std::pair<const char*, const char*> cases[] = {
        {"req-1", "/api/device/access-requests/req-1/cancel"},
        {"a/b", "/api/device/access-requests/a%2Fb/cancel"},
        {"../x", "/api/device/access-requests/..%2Fx/cancel"},
        {"a b?c#d", "/api/device/access-requests/a%20b%3Fc%23d/cancel"},
        {"~._-", "/api/device/access-requests/~._-/cancel"},
        {"%2F", "/api/device/access-requests/%252F/cancel"},
    };
    for (const auto& [id, path] : cases)
        EXPECT_EQ(accessRequestCancelPath(QString::fromUtf8(id)), QString::fromLatin1(path)) << id;
    // Encoding cannot help these ids: dots stay as they are, and a URL resolves a "." or ".."
    // segment away, while an empty id leaves no segment. The builder answers none, whereas "../x"
    // above is accepted because its encoded slash makes it an ordinary segment.
    for (const char* id : {"", ".", ".."})
        EXPECT_FALSE(accessRequestCancelPath(QString::fromLatin1(id))) << id;
}

class AccessRequestAPITest : public test::DeviceServiceFixture
{
protected:
    void SetUp() override
    {
        test::DeviceServiceFixture::SetUp();
        link();
    }

    // Appends without sending anything, so `received()` stays as it was. The order of the calls is
    // the order in which the listing test expects the ids.
    void seed(const QString& id, const QString& status)
    {
        m_emulator.state().accessRequests.items.append(QJsonObject {{"id", id}, {"hostname", "chat.example.ai"},
            {"duration", "1h"}, {"status", status}, {"requestedAt", "2025-01-02T03:04:05Z"}});
    }

    // An unknown id gives a null string, which equals no status the tests expect, so a missing
    // request fails the comparison.
    QString statusOf(const QString& id)
    {
        // The const view keeps the loop from detaching the shared JSON array just to read it.
        for (const QJsonValue& item : std::as_const(m_emulator.state().accessRequests.items)) {
            if (item[QStringLiteral("id")].toString() == id)
                return item[QStringLiteral("status")].toString();
        }
        return {};
    }
};

TEST_F(AccessRequestAPITest, SubmitSendsTheBodyWithTheBearerToken)
{
    test::runTask(DeviceAPIClient::submitAccessRequest(
        QStringLiteral(" Chat.Example.AI "), QStringLiteral("2h"), QStringLiteral(" need it ")));
    const auto request = m_emulator.received().last();
    EXPECT_EQ(request.target, QStringLiteral("/api/device/access-requests"));
    EXPECT_EQ(request.header("Authorization"), "Bearer " + m_emulator.state().currentTokens().accessToken.toUtf8());
    EXPECT_EQ(request.jsonBody(),
        (QJsonObject {{"pageUrl", "https://chat.example.ai/"}, {"duration", "2h"}, {"justification", "need it"}}));
    // Found under the id the emulator gave it, so the submission was stored as well as received.
    EXPECT_EQ(statusOf(QStringLiteral("req-1")), QStringLiteral("pending"));
}

TEST_F(AccessRequestAPITest, CancelAddressesTheRequestByItsEncodedId)
{
    seed(QStringLiteral("team/a b"), QStringLiteral("pending"));
    // This id is the part of the other one before its slash. It must stay pending, which shows
    // that the cancel did not land on the shorter id.
    seed(QStringLiteral("team"), QStringLiteral("pending"));
    test::runTask(DeviceAPIClient::cancelAccessRequest(QStringLiteral("team/a b")));
    EXPECT_EQ(m_emulator.received().last().target, QStringLiteral("/api/device/access-requests/team%2Fa%20b/cancel"));
    EXPECT_EQ(m_emulator.received().last().jsonBody(), QJsonObject());
    EXPECT_EQ(statusOf(QStringLiteral("team/a b")), QStringLiteral("cancelled"));
    EXPECT_EQ(statusOf(QStringLiteral("team")), QStringLiteral("pending"));

    // The service's refusal comes back unchanged.
    try {
        // The request is cancelled by now, so the same call has to throw. The failure recorded
        // after it catches a call that returns normally.
        test::runTask(DeviceAPIClient::cancelAccessRequest(QStringLiteral("team/a b")));
        ADD_FAILURE() << "a second cancel succeeded";
    } catch (const DeviceAPIError& error) {
        EXPECT_EQ(error.code(), QStringLiteral("invalid_state"));
    }

    // Cleared first, so that the empty list afterwards proves the id ".." was turned down before
    // anything was sent.
    m_emulator.clearReceived();
    EXPECT_THROW(test::runTask(DeviceAPIClient::cancelAccessRequest(QStringLiteral(".."))), TransportError);
    EXPECT_TRUE(m_emulator.received().isEmpty());
}

TEST_F(AccessRequestAPITest, ListingATabPageByPageAppendsEachRequestOnce)
{
    // Odd numbers are pending and even ones approved: r1, r3 and r5 against r2 and r4.
    for (int i = 1; i <= 5; ++i)
        seed(QStringLiteral("r%1").arg(i), i % 2 ? QStringLiteral("pending") : QStringLiteral("approved"));

    // Three pending requests at two a page take two calls: r1 and r3 with the cursor c2, then r5
    // without a cursor, which ends the loop.
    auto page = test::runTask(DeviceAPIClient::authorizedGet<AccessRequestPage>(
        accessRequestsPath(statusQuery(AccessRequestTab::pending), std::nullopt, 2)));
    QList<DeviceAccessRequest> listed = page.items;
    while (page.nextCursor) {
        page = test::runTask(DeviceAPIClient::authorizedGet<AccessRequestPage>(
            accessRequestsPath(statusQuery(AccessRequestTab::pending), page.nextCursor, 2)));
        listed = appendingNewRequests(listed, page.items);
    }
    QStringList ids;
    for (const auto& request : listed)
        ids.append(request.id);
    EXPECT_EQ(ids, (QStringList {"r1", "r3", "r5"}));
    EXPECT_EQ(m_emulator.received().last().target,
        QStringLiteral("/api/device/access-requests?limit=2&status=pending&cursor=c2"));

    // Without a status both kinds are listed, and five requests fit the limit of 100, so there is
    // no further page.
    const auto all = test::runTask(
        DeviceAPIClient::authorizedGet<AccessRequestPage>(accessRequestsPath(std::nullopt, std::nullopt, 100)));
    EXPECT_EQ(all.items.size(), 5);
    EXPECT_FALSE(all.nextCursor);
}

} // namespace
} // namespace vantrel
