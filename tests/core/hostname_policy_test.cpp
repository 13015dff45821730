/*
 * Fixes how a hostname policy is read from and written to JSON, and how two policies compare.
 * Single documents go through json::decode, which answers with an empty optional on failure, while
 * arrays go through json::arrayOf, which throws. The tests keep no shared state.
 */
#include "core/hostname_policy.h"

#include "core/kit/json.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

TEST(HostnamePolicyCoding, MinimalObjectTakesDefaults)
{
    // The unknown key x is ignored, and the missing type becomes access-gate.
    const auto policy = json::decode<HostnamePolicy>(R"({"id":"p","effect":"deny","pattern":"*.b.c","x":1})");
    ASSERT_TRUE(policy);
    EXPECT_EQ(*policy, (HostnamePolicy {"p", "access-gate", "deny", "*.b.c", std::nullopt, {}}));
    // Defaults are written out: the type and the empty user list get keys, but an absent expiry
    // does not.
    const QJsonObject encoded = policy->toJson();
    EXPECT_EQ(encoded.keys(), (QStringList {"effect", "id", "managedUserIds", "pattern", "type"}));
    EXPECT_EQ(encoded.value("managedUserIds"), QJsonArray());
}

TEST(HostnamePolicyCoding, Table)
{
    struct Case
    {
        const char* name;
        const char* document;
        std::optional<HostnamePolicy> expected;
    };
    // Null counts as missing for optional keys, while a wrong type fails the policy instead of
    // taking the default. The expiry is kept as plain text, so even "x" is accepted, and user ids
    // keep their order.
    const Case cases[] = {
        {"nulls are missing",
            R"({"id":"p","effect":"allow","pattern":"a","type":null,"managedUserIds":null,"expiresAt":null})",
            HostnamePolicy {"p", "access-gate", "allow", "a", std::nullopt, {}}},
        {"other type kept",
            R"({"id":"p","type":"access-grant","effect":"allow","pattern":"a","expiresAt":"x","managedUserIds":["u2","u1"]})",
            HostnamePolicy {"p", "access-grant", "allow", "a", "x", {"u2", "u1"}}},
        {"missing id", R"({"effect":"deny","pattern":"a"})", std::nullopt},
        {"missing effect", R"({"id":"p","pattern":"a"})", std::nullopt},
        {"pattern not a string", R"({"id":"p","effect":"deny","pattern":1})", std::nullopt},
        {"type not a string", R"({"id":"p","type":1,"effect":"deny","pattern":"a"})", std::nullopt},
        {"expiry not a string", R"({"id":"p","effect":"deny","pattern":"a","expiresAt":0})", std::nullopt},
        {"user ids not strings", R"({"id":"p","effect":"deny","pattern":"a","managedUserIds":[1]})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = json::decode<HostnamePolicy>(c.document);
        EXPECT_EQ(decoded, c.expected);
        // Rows that must fail have nothing to encode, so only decoded policies make the round
        // trip.
        if (decoded) {
            EXPECT_EQ(json::decode<HostnamePolicy>(json::encode(*decoded)), decoded);
        }
    }
}

TEST(HostnamePolicyCoding, OneBadElementFailsTheArray)
{
    // Decoding this element alone first shows that the exception below comes from the second one,
    // which lacks effect and pattern.
    const QByteArray good = R"({"id":"p","effect":"deny","pattern":"a"})";
    EXPECT_EQ(json::arrayOf<HostnamePolicy>(json::parse("[" + good + "]")).size(), 1);
    EXPECT_THROW(json::arrayOf<HostnamePolicy>(json::parse("[" + good + R"(,{"id":"q"}])")), json::DecodeError);
}

TEST(HostnamePolicy, UserOrderMatters)
{
    // The same users in another order make a different policy, so code that compares policies will
    // see a reordering as a change.
    const HostnamePolicy a {"p", "access-gate", "deny", "a", std::nullopt, {"u1", "u2"}};
    HostnamePolicy b = a;
    b.managedUserIds = {"u2", "u1"};
    EXPECT_NE(a, b);
}

} // namespace
