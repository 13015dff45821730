/*
 * Tests the data side of access requests: JSON decoding and encoding, the path that lists them,
 * date parsing, and the rules that decide which requests are newly resolved, which get appended
 * and which vendor a host belongs to. Most tests pass fixed input to a function and compare the
 * result. The badge time and the cached list are stored in a temporary settings file and an
 * in-memory suite instead. The request helper supplies sample values, which are often compared as
 * whole objects.
 */
#include "agent/session/device_access_request.h"
#include "core/kit/json.h"
#include "core/shared_suite.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "tests/support/qt_printers.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Builds a request in which only the id, status and resolution time vary. The fields are given by
// position and many are strings, so a changed order in the struct could still compile here and
// fill the wrong ones.
DeviceAccessRequest request(const QString& id, const QString& status = QStringLiteral("pending"),
    std::optional<QString> resolvedAt = std::nullopt)
{
    return DeviceAccessRequest {id, QStringLiteral("chat.example.ai"), QStringLiteral("1h"), status, std::nullopt,
        QStringLiteral("2025-01-02T03:04:05Z"), std::nullopt, std::move(resolvedAt)};
}

TEST(DeviceAccessRequest, DecodesOptionalKeysAbsentOrNullAndRequiresTheRest)
{
    // Decoding does not judge the contents: the unknown status "odd" is kept as text, and "t"
    // passes as a request time because dates are parsed elsewhere.
    const QByteArray minimal = R"({"id":"r1","hostname":"h","duration":"1h","status":"odd","requestedAt":"t"})";
    const auto decoded = json::decode<DeviceAccessRequest>(minimal);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->status, QStringLiteral("odd"));
    EXPECT_FALSE(decoded->justification || decoded->grantExpiresAt || decoded->resolvedAt);

    const QByteArray nulls = R"({"id":"r1","hostname":"h","duration":"1h","status":"odd","requestedAt":"t",
        "justification":null,"grantExpiresAt":null,"resolvedAt":null})";
    EXPECT_EQ(json::decode<DeviceAccessRequest>(nulls), decoded);

    // The first input lacks requestedAt. The second has a number as its id, which must be refused
    // and not converted to text.
    EXPECT_FALSE(json::decode<DeviceAccessRequest>(R"({"id":"r1","hostname":"h","duration":"1h","status":"s"})"));
    EXPECT_FALSE(
        json::decode<DeviceAccessRequest>(R"({"id":1,"hostname":"h","duration":"1h","status":"s","requestedAt":"t"})"));
}

TEST(DeviceAccessRequest, EncodingOmitsAbsentFieldsAndRoundTrips)
{
    DeviceAccessRequest full
        = request(QStringLiteral("r1"), QStringLiteral("approved"), QStringLiteral("2025-01-02T04:00:00Z"));
    full.justification = QStringLiteral("research");
    EXPECT_EQ(json::decode<DeviceAccessRequest>(json::encode(full)), full);
    // An absent field must leave out its key altogether. The decoder takes null as absent too, so
    // the round trip alone would not show the difference.
    EXPECT_FALSE(request(QStringLiteral("r2")).toJson().contains(QStringLiteral("resolvedAt")));
}

TEST(AccessRequestPage, DecodesWithAndWithoutCursor)
{
    const auto last = json::decode<AccessRequestPage>(R"({"items":[]})");
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->nextCursor);
    const auto first = json::decode<AccessRequestPage>(
        R"({"items":[{"id":"r1","hostname":"h","duration":"1h","status":"pending","requestedAt":"t"}],"nextCursor":"c1"})");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->items.size(), 1);
    EXPECT_EQ(first->nextCursor, QStringLiteral("c1"));
    // One incomplete item fails the whole page; it is not skipped with the rest kept.
    EXPECT_FALSE(json::decode<AccessRequestPage>(R"({"items":[{"id":"r1"}]})"));
}

TEST(AccessRequestTab, RawValuesAndStatusQueries)
{
    QStringList raw;
    for (const AccessRequestTab tab : kAccessRequestTabs) {
        raw.append(rawValue(tab));
        EXPECT_EQ(accessRequestTab(rawValue(tab)), tab);
    }
    // Pins the order of kAccessRequestTabs as well as the raw values.
    EXPECT_EQ(raw, (QStringList {"all", "pending", "approved", "denied"}));
    // Matching is case-sensitive, so "All" is no tab.
    EXPECT_FALSE(accessRequestTab(QStringLiteral("All")));
    // The all tab has no status to filter by, and accessRequestsPath leaves out the parameter when
    // it gets none.
    EXPECT_FALSE(statusQuery(AccessRequestTab::all));
    EXPECT_EQ(statusQuery(AccessRequestTab::denied), QStringLiteral("denied"));
}

TEST(AccessRequestDurationLabel, KnownCodesAndOthers)
{
    // A code outside the known set is its own label. That covers "3h" and also "1H", because upper
    // and lower case are told apart.
    const std::pair<const char*, const char*> cases[] = {{"15m", "15 minutes"}, {"30m", "30 minutes"}, {"1h", "1 hour"},
        {"2h", "2 hours"}, {"4h", "4 hours"}, {"1d", "1 day"}, {"permanent", "Permanent"}, {"3h", "3h"}, {"1H", "1H"}};
    for (const auto& [code, label] : cases)
        EXPECT_EQ(accessRequestDurationLabel(QString::fromLatin1(code)), QString::fromLatin1(label)) << code;
}

struct PathCase
{
    const char* name;
    // For status and cursor alike, absent and empty have the same effect: the parameter is left
    // out.
    std::optional<QString> status;
    std::optional<QString> cursor;
    int limit;
    const char* path;
};

TEST(AccessRequestsPath, Table)
{
    // Paths are compared as text, which fixes the order limit, status, cursor. In the last case an
    // unescaped & would start a new parameter, # would begin a fragment and + could be read as a
    // space, so the cursor is percent-encoded, with + as %2B and the space as %20.
    const PathCase cases[] = {
        {"a tab", QStringLiteral("approved"), std::nullopt, 20, "/api/device/access-requests?limit=20&status=approved"},
        {"all, no cursor", std::nullopt, std::nullopt, 100, "/api/device/access-requests?limit=100"},
        {"empty status and cursor", QString(), QString(), 20, "/api/device/access-requests?limit=20"},
        {"next page", QStringLiteral("pending"), QStringLiteral("c20"), 20,
            "/api/device/access-requests?limit=20&status=pending&cursor=c20"},
        {"cursor with delimiters", std::nullopt, QStringLiteral("a&b=c+d e#f"), 20,
            "/api/device/access-requests?limit=20&cursor=a%26b%3Dc%2Bd%20e%23f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(accessRequestsPath(c.status, c.cursor, c.limit), QString::fromLatin1(c.path));
    }
}

TEST(ParseAPIDate, WithAndWithoutFractionsOrNotAtAll)
{
    EXPECT_EQ(parseAPIDate(QStringLiteral("2025-01-02T03:04:05.678Z")),
        QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 678), Qt::UTC));
    EXPECT_EQ(
        parseAPIDate(QStringLiteral("2025-01-02T03:04:05Z")), QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC));
    // 05:04:05 at two hours ahead is 03:04:05 UTC. QDateTime compares moments, so this does not
    // check which offset the result carries.
    EXPECT_EQ(parseAPIDate(QStringLiteral("2025-01-02T05:04:05+02:00")),
        QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5), Qt::UTC));
    // Without Z or an offset the moment would depend on the machine's time zone, so no date is
    // returned.
    EXPECT_FALSE(parseAPIDate(QStringLiteral("2025-01-02T03:04:05")));
    EXPECT_FALSE(parseAPIDate(QStringLiteral("yesterday")));
}

TEST(IsResolvedSince, Table)
{
    const QDateTime since(QDate(2025, 1, 2), QTime(3, 0), Qt::UTC);
    // Two conditions must hold: the request is decided, and its time lies strictly after since.
    // Half a second past 03:00:00 counts, 03:00:00 itself does not, and a pending request does not
    // count even with a time on the next day.
    const struct
    {
        const char* name;
        DeviceAccessRequest request;
        bool resolved;
    } cases[] = {
        {"approved later", request("a", "approved", QStringLiteral("2025-01-02T03:00:01Z")), true},
        {"denied later, with fraction", request("a", "denied", QStringLiteral("2025-01-02T03:00:00.5Z")), true},
        {"resolved exactly then", request("a", "approved", QStringLiteral("2025-01-02T03:00:00Z")), false},
        {"approved earlier", request("a", "approved", QStringLiteral("2025-01-02T02:59:59Z")), false},
        {"approved without time", request("a", "approved"), false},
        {"time that does not parse", request("a", "approved", QStringLiteral("soon")), false},
        {"pending with a time", request("a", "pending", QStringLiteral("2025-01-03T00:00:00Z")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isResolvedSince(c.request, since), c.resolved);
    }
}

TEST(ReadBadgeSeenAt, AbsentOrSecondsSince1970)
{
    QTemporaryDir folder;
    QSettings defaults(folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
    EXPECT_FALSE(readBadgeSeenAt(defaults));
    // Stored as seconds with a fraction: 1,700,000,000.25 seconds are 1,700,000,000,250
    // milliseconds. Reading whole seconds would lose the last 250.
    defaults.setValue(QStringLiteral("vantrel.accessRequests.badgeSeenAt"), 1'700'000'000.25);
    EXPECT_EQ(readBadgeSeenAt(defaults), QDateTime::fromMSecsSinceEpoch(1'700'000'000'250, Qt::UTC));
}

TEST(CachedAccessRequests, RoundTripAndUnreadableCacheLoadsEmpty)
{
    MemoryDefaultsSuite suite;
    EXPECT_TRUE(loadCachedAccessRequests(&suite).isEmpty());
    const QList<DeviceAccessRequest> list {
        request("a"), request("b", "approved", QStringLiteral("2025-01-02T04:00:00Z"))};
    saveCachedAccessRequests(list, &suite);
    EXPECT_EQ(loadCachedAccessRequests(&suite), list);
    ASSERT_TRUE(suite.data(QStringLiteral("accessRequestsJSON")));
    // Looks at the stored bytes as well, because the round trip would pass with whatever format
    // saving and loading agree on.
    EXPECT_TRUE(json::parse(*suite.data(QStringLiteral("accessRequestsJSON"))).isArray());

    // Valid JSON, but the entry lacks required keys. The cache is then treated as empty and the
    // failure is not reported.
    suite.setData(QStringLiteral("accessRequestsJSON"), R"([{"id":"a"}])");
    EXPECT_TRUE(loadCachedAccessRequests(&suite).isEmpty());
    EXPECT_TRUE(loadCachedAccessRequests(nullptr).isEmpty());
    // There is nothing to compare; the call only has to return normally without a suite.
    saveCachedAccessRequests(list, nullptr);
}

TEST(AppendingNewRequests, KeepsExistingAndAddsEachNewIdOnce)
{
    // The incoming "a" is approved while the existing one is pending, and the merged list must
    // keep the pending one: appending does not update. Of the two entries "c" the first is taken,
    // hence pending at index 2.
    DeviceAccessRequest changedA = request("a", "approved");
    const auto merged = appendingNewRequests(
        {request("a"), request("b")}, {changedA, request("c"), request("c", "denied"), request("d")});
    QStringList ids;
    for (const auto& r : merged)
        ids.append(r.id);
    EXPECT_EQ(ids, (QStringList {"a", "b", "c", "d"}));
    EXPECT_EQ(merged.at(0).status, QStringLiteral("pending"));
    EXPECT_EQ(merged.at(2).status, QStringLiteral("pending"));
}

TEST(VendorForHostname, HostsFirstThenMainDomainIgnoringCase)
{
    const auto vendor = [](const char* id, const char* mainDomain, QStringList hosts) {
        AiVendor v;
        v.id = QString::fromLatin1(id);
        v.name = v.id;
        v.mainDomain = QString::fromLatin1(mainDomain);
        v.hosts = std::move(hosts);
        return v;
    };
    const QList<AiVendor> vendors {vendor("one", "one.ai", {"api.one.ai"}), vendor("two", "Two.AI", {"chat.two.ai"}),
        vendor("three", "three.ai", {"one.ai"})};
    // A listed host also covers names below it, as api.one.ai does here. The name lies under the
    // third vendor's host one.ai too, yet the first vendor is expected.
    EXPECT_EQ(vendorForHostname(vendors, QStringLiteral("x.api.one.ai"))->id, QStringLiteral("one"));
    // one.ai is the first vendor's main domain and a listed host of the third. The third wins
    // although it comes later, because the hosts of all vendors are tried before main domains.
    EXPECT_EQ(vendorForHostname(vendors, QStringLiteral("one.ai"))->id, QStringLiteral("three"));
    // Surrounding white space is dropped, and case is ignored on both sides: "TWO.ai" matches the
    // stored "Two.AI".
    EXPECT_EQ(vendorForHostname(vendors, QStringLiteral("  TWO.ai\n"))->id, QStringLiteral("two"));
    EXPECT_FALSE(vendorForHostname(vendors, QStringLiteral("other.ai")));
}

} // namespace
} // namespace vantrel
