/*
 * Checks the JSON coding of AI vendors and the list functions that order, filter and look them up.
 * The coding tests decode literal JSON and look at single members, at the re-encoded object or at
 * whether decoding failed. The list functions run through tables of input and expected ids, under
 * a trace that names the failing row. Reducing results to ids lets a row state order and
 * membership briefly.
 */
#include "core/ai_vendor.h"

#include "core/kit/json.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Members are filled by position, in the order AiVendor takes them. Passing {} for featured leaves
// it unset, a third state besides true and false.
AiVendor vendor(const char* id, const char* name, std::optional<bool> featured = std::nullopt,
    const char* mainDomain = "example.com", QStringList hosts = {})
{
    return {QString::fromUtf8(id), QString::fromUtf8(name), QString::fromUtf8(mainDomain), hosts, QString(), featured,
        std::nullopt};
}

QStringList idsOf(const QList<AiVendor>& vendors)
{
    QStringList ids;
    for (const AiVendor& v : vendors)
        ids.append(v.id);
    return ids;
}

TEST(AiVendorCoding, OptionalMembersStayAbsent)
{
    // The unknown member extra must neither fail the decoding nor come back in the encoded object.
    const auto decoded = json::decode<AiVendor>(
        R"({"id":"v1","name":"Chat","mainDomain":"chat.example","hosts":["chat.example"],"logoUrl":"https://l/1.png","extra":1})");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->featured, std::nullopt);
    EXPECT_EQ(decoded->conditionalHosts, std::nullopt);
    const QJsonObject encoded = decoded->toJson();
    // QJsonObject returns its keys sorted, hence the alphabetical list. An absent optional written
    // as null would show up here as an extra key.
    EXPECT_EQ(encoded.keys(), (QStringList {"hosts", "id", "logoUrl", "mainDomain", "name"}));
}

TEST(AiVendorCoding, RoundTripsEveryMember)
{
    // Both optionals are set and no member is empty, so one dropped in either direction makes the
    // vendors differ.
    const AiVendor original {"v1", "Chat", "chat.example", {"chat.example", "api.chat.example"}, "https://l", true,
        QMap<QString, QStringList> {{"blockGoogle", {"g.example"}}}};
    EXPECT_EQ(json::decode<AiVendor>(json::encode(original)), original);
}

TEST(AiVendorCoding, NullOptionalsDecodeAsAbsent)
{
    const auto decoded = json::decode<AiVendor>(
        R"({"id":"v","name":"n","mainDomain":"m","hosts":[],"logoUrl":"l","featured":null,"conditionalHosts":null})");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->featured, std::nullopt);
    EXPECT_EQ(decoded->conditionalHosts, std::nullopt);
}

TEST(AiVendorCoding, ListFailsOnOneBadMember)
{
    struct Case
    {
        const char* name;
        const char* second;
    };
    constexpr Case kCases[] = {
        {"missing logoUrl", R"({"id":"b","name":"B","mainDomain":"b","hosts":[]})"},
        {"host not a string", R"({"id":"b","name":"B","mainDomain":"b","hosts":[1],"logoUrl":"l"})"},
        {"conditional list not an array",
            R"({"id":"b","name":"B","mainDomain":"b","hosts":[],"logoUrl":"l","conditionalHosts":{"x":"h"}})"},
        {"featured not a Boolean", R"({"id":"b","name":"B","mainDomain":"b","hosts":[],"logoUrl":"l","featured":1})"},
    };
    const QByteArray first = R"({"id":"a","name":"A","mainDomain":"a","hosts":[],"logoUrl":"l"})";
    // The good vendor decodes alone, so the failures below come from the second one: a single bad
    // vendor fails the whole list instead of being skipped.
    ASSERT_TRUE(json::decode<AiVendorListResponse>(R"({"vendors":[)" + first + "]}"));
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(json::decode<AiVendorListResponse>(R"({"vendors":[)" + first + "," + c.second + "]}"));
    }
}

TEST(AiVendorEquality, ConditionalHostsComparedAsOptional)
{
    AiVendor a = vendor("v", "V");
    AiVendor b = a;
    // A map that is present but empty differs from an absent one.
    b.conditionalHosts = QMap<QString, QStringList>();
    EXPECT_NE(a, b);
    a.conditionalHosts = QMap<QString, QStringList> {{"k", {"x", "y"}}};
    b.conditionalHosts = QMap<QString, QStringList> {{"k", {"y", "x"}}};
    EXPECT_NE(a, b);
}

TEST(OrderedVendors, Table)
{
    struct Case
    {
        const char* name;
        QList<AiVendor> input;
        QStringList expected;
    };
    // Featured vendors come first in received order and the others follow by name, ignoring case:
    // alpha goes before Beta, though B has the lower character code. With no featured vendor
    // nothing is sorted, so Zeta stays ahead of alpha.
    const Case cases[] = {
        {"empty", {}, {}},
        {"no featured keeps received order", {vendor("z", "Zeta"), vendor("a", "alpha")}, {"z", "a"}},
        {"featured first, rest case-insensitive",
            {vendor("z", "Zeta", true), vendor("b", "Beta"), vendor("a", "alpha")}, {"z", "a", "b"}},
        {"featured keep their order", {vendor("f2", "B", true), vendor("n", "N", false), vendor("f1", "A", true)},
            {"f2", "f1", "n"}},
        {"names equal but for case stay stable",
            {vendor("f", "F", true), vendor("x1", "chat"), vendor("x2", "Chat"), vendor("x3", "CHAT")},
            {"f", "x1", "x2", "x3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(orderedVendors(c.input)), c.expected);
    }
}

TEST(FilteredVendors, Table)
{
    const QList<AiVendor> catalog {vendor("z", "Zeta", true, "zeta.ai"), vendor("b", "Beta Chat", {}, "beta.io"),
        vendor("a", "alpha", {}, "alpha.dev")};
    struct Case
    {
        const char* name;
        const char* query;
        QStringList expected;
    };
    // The query is trimmed and sought, ignoring case, in name and main domain joined by a space:
    // "chat beta" lies inside "Beta Chat beta.io".
    const Case cases[] = {
        {"blank query gives ordered list", "   \n", {"z", "a", "b"}},
        {"trimmed and case-insensitive", "  CHAT ", {"b"}},
        {"matches the main domain", ".dev", {"a"}},
        {"matches across the joining space", "chat beta", {"b"}},
        {"no match", "gamma", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(filteredVendors(catalog, QString::fromUtf8(c.query))), c.expected);
    }
}

TEST(LastFeaturedVendorID, Table)
{
    const AiVendor f1 = vendor("f1", "F1", true);
    const AiVendor f2 = vendor("f2", "F2", true);
    const AiVendor n = vendor("n", "N", false);
    const AiVendor none = vendor("o", "O");
    struct Case
    {
        const char* name;
        QList<AiVendor> input;
        std::optional<QString> expected;
    };
    // There is a result only when featured and plain vendors are both present. It is the last
    // featured one by position, even if nothing plain follows it, as in f1, n, f2.
    const Case cases[] = {
        {"featured then plain", {f1, f2, n}, "f2"},
        {"all featured", {f1, f2}, std::nullopt},
        {"interleaved", {f1, n, f2}, "f2"},
        {"unset counts as plain", {f1, none}, "f1"},
        {"no featured", {n, none}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lastFeaturedVendorID(c.input), c.expected);
    }
}

TEST(VendorOwningHost, Table)
{
    // Some entries need normalizing before they can match: spaces, capitals, a final dot, a letter
    // outside ASCII. The empty entry must not act as a suffix of every host.
    const QList<AiVendor> catalog {
        vendor("A", "A", {}, "b.c", {" B.c "}),
        vendor("B", "B", {}, "chat.b.c", {"chat.b.c", ""}),
        vendor("C", "C", {}, "x", {"chat.b.c", "other.b.c"}),
        vendor("D", "D", {}, "d", {"\xC3\x84.D."}),
    };
    struct Case
    {
        const char* name;
        const char* host;
        std::optional<QString> owner;
    };
    // chat.b.c fits A's b.c and the equal entries of B and C; the longest entry wins, and B
    // precedes C in the catalog. xb.c ends in b.c but not at a label boundary, so it has no owner.
    const Case cases[] = {
        {"longest host wins", "chat.b.c", "B"},
        {"child of the longest", "deep.chat.b.c", "B"},
        {"child of a parent host", "x.b.c", "A"},
        {"the parent host itself", "b.c", "A"},
        {"label boundary needed", "xb.c", std::nullopt},
        {"trimmed and lower-cased", "  Chat.B.C\n", "B"},
        {"first of equal hosts", "api.other.b.c", "C"},
        {"international names in their ASCII form", "x.\xC3\xa4.d", "D"},
        {"empty host", "", std::nullopt},
        {"blank host", "   ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto owner = vendorOwningHost(catalog, QString::fromUtf8(c.host));
        EXPECT_EQ(owner ? std::optional(owner->id) : std::nullopt, c.owner);
    }
}

} // namespace
