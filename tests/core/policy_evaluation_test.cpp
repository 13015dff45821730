/*
 * Pins the rules that turn a vendor catalog, hostname policies and organization settings into the
 * sorted list of hosts to block. The tests climb from one pattern match, through the filter for
 * active gates and the verdict for a single host, up to computeBlockedHosts, so the lowest failing
 * table is the place to start looking. Time and inputs come in as arguments, which is why the
 * tables need no store. One test passes an in-memory suite to check what gets written.
 */
#include "core/policy_evaluation.h"

#include "core/shared_suite.h"
#include "platform/defaults/memory_defaults_suite.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// The tight expiry cases lie half a second or a second from this fixed UTC instant, so no result
// depends on the machine's clock or time zone.
const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// The defaults describe a gate for everyone: an empty user list restricts nobody. Each policy gets
// the same id, so tests must tell policies apart by pattern or effect.
HostnamePolicy policy(const char* effect, const char* pattern, std::optional<QString> expiresAt = std::nullopt,
    const char* type = "access-gate", QStringList users = {})
{
    return {"id", QString::fromUtf8(type), QString::fromUtf8(effect), QString::fromUtf8(pattern), expiresAt, users};
}

// Leaving out the expiry gives std::nullopt, while an empty string gives an optional that holds a
// value. Both mean "never expires", but they are separate inputs and the tables cover both.
HostnamePolicy allow(const char* pattern, std::optional<QString> expiresAt = std::nullopt)
{
    return policy("allow", pattern, expiresAt);
}

HostnamePolicy deny(const char* pattern, std::optional<QString> expiresAt = std::nullopt)
{
    return policy("deny", pattern, expiresAt);
}

// Two vendors: one whose second host lies outside its main domain, one with a parent host and switches.
const QList<AiVendor> kCatalog {
    {"v1", "Main", "m.example", {"m.example", "API.cdn.example"}, "l", std::nullopt, std::nullopt},
    {"v2", "Chat", "chat.example", {"chat.x", "X"}, "l", true,
        QMap<QString, QStringList> {{"blockGoogle", {"G.example"}}, {"other", {"o.example"}}}},
};
// Switches on one of the second vendor's two conditional groups. The group under "other" has no
// flag here, so o.example appears in no expected list.
const OrganizationSettings kGoogleOn {{{"blockGoogle", true}}};

// Both sides are trimmed, lowercased, stripped of a trailing dot and brought to ASCII form before
// they are compared. A leading "*." then accepts the rest of the pattern itself or a name ending
// in a dot plus that rest: "ab.c" ends in "b.c" but not in ".b.c", so "*.b.c" rejects it.
TEST(HostMatchesPattern, Table)
{
    struct Case
    {
        const char* name;
        const char* pattern;
        const char* host;
        bool matches;
    };
    // U+FF43 maps to a plain "c" on the way to ASCII form, whereas the Cyrillic U+0441 gets an
    // encoded name of its own. They look alike on screen but must give opposite results.
    constexpr Case kCases[] = {
        {"any host", "*", "a.b", true},
        {"any host needs a host", "*", "  ", false},
        {"empty pattern", "", "a", false},
        {"exact", "a.b", "a.b", true},
        {"exact ignores case and spaces", " A.B\n", "a.b ", true},
        {"exact is not a suffix", "b.c", "a.b.c", false},
        {"wildcard matches apex", "*.b.c", "b.c", true},
        {"wildcard matches child", "*.B.c", " x.a.b.c", true},
        {"wildcard needs a dot", "*.b.c", "ab.c", false},
        {"bare wildcard prefix", "*.", "a", false},
        {"inner asterisk is literal", "a*.b", "ax.b", false},
        {"inner asterisk matches itself", "a*.b", "a*.b", true},
        {"trailing dot names the same host", "b.c.", "B.c", true},
        {"wildcard with trailing dot", "*.b.c.", "a.b.c.", true},
        {"Unicode pattern matches the ASCII form", "*.B\u00fccher.de", "www.xn--bcher-kva.de", true},
        {"ASCII pattern matches the Unicode host", "xn--bcher-kva.de", " B\u00dcCHER.de.", true},
        {"full-width letters are ASCII letters", "\uff43hat.example", "chat.example", true},
        {"Unicode look-alike is another name", "\u0441hat.example", "chat.example", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hostMatchesPattern(QString::fromUtf8(c.pattern), QString::fromUtf8(c.host)), c.matches);
    }
}

// A gate is active when its type matches exactly, its expiry lies strictly after now, and its user
// list is empty or holds exactly the given id. An expiry that is set but unusable, such as a
// single space or a time without a zone, counts as expired, even if its year is 2027.
TEST(IsActiveAccessGate, Table)
{
    struct Case
    {
        const char* name;
        HostnamePolicy policy;
        const char* userId;
        bool active;
    };
    // The offset case reads 13:00:01+01:00, which is 12:00:01 UTC and so one second ahead of kNow.
    // The half-second case would fail if fractions were cut off, because 12:00:00 equals now and
    // is already expired.
    const Case cases[] = {
        {"no expiry", allow("a"), "", true},
        {"empty expiry never expires", allow("a", ""), "", true},
        {"expires later", allow("a", "2026-03-01T12:00:01Z"), "", true},
        {"fractional seconds", allow("a", "2026-03-01T12:00:00.5Z"), "", true},
        {"offset", allow("a", "2026-03-01T13:00:01+01:00"), "", true},
        {"expired one second ago", allow("a", "2026-03-01T11:59:59Z"), "", false},
        {"expiry equal to now", allow("a", "2026-03-01T12:00:00Z"), "", false},
        {"single space", allow("a", " "), "", false},
        {"no zone designator", allow("a", "2027-03-01T12:00:00"), "", false},
        {"other type", policy("allow", "a", std::nullopt, "access-grant"), "", false},
        {"type in capitals", policy("allow", "a", std::nullopt, "ACCESS-GATE"), "", false},
        {"listed user", policy("allow", "a", std::nullopt, "access-gate", {"u1", "u2"}), "u2", true},
        {"other user", policy("allow", "a", std::nullopt, "access-gate", {"u1"}), "", false},
        {"user ids are exact", policy("allow", "a", std::nullopt, "access-gate", {"U1"}), "u1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isActiveAccessGate(c.policy, kNow, QString::fromUtf8(c.userId)), c.active);
    }
}

// The verdict has three values: false for deny, true for allow, and nothing when neither effect
// occurs. The function gets no host, so callers must pass policies that already match. Effects are
// compared exactly, which is why "Deny" does not overrule the allow beside it.
TEST(PolicyVerdict, DenyBeatsAllowAndOtherEffectsSayNothing)
{
    EXPECT_EQ(policyVerdict({}), std::nullopt);
    EXPECT_EQ(policyVerdict({allow("a"), deny("*")}), false);
    EXPECT_EQ(policyVerdict({allow("a"), policy("Deny", "a")}), true);
    EXPECT_EQ(policyVerdict({policy("block", "a")}), std::nullopt);
}

// The host's own matches decide first. If they give no verdict, the fallback domain is looked up
// among the exact patterns, and if that gives none either, the host is not allowed.
TEST(HostVerdict, Table)
{
    struct Case
    {
        const char* name;
        const char* host;
        // Compared without regard to case and in ASCII form, but not trimmed: the leading space in
        // " m.example" makes the lookup miss.
        std::optional<QString> fallback;
        QList<HostnamePolicy> active;
        bool allowed;
    };
    // How specific a pattern is does not matter, so a deny of "*" beats an exact allow. In the
    // last case "block" matches a.b but yields no verdict, so the allow for the fallback "m"
    // decides and the host is allowed.
    const Case cases[] = {
        {"nothing matches", "a.b", std::nullopt, {allow("c")}, false},
        {"exact allow", "a.b", std::nullopt, {allow("A.b")}, true},
        {"exact allow loses to any-host deny", "a.b", std::nullopt, {allow("a.b"), deny("*")}, false},
        {"wildcard deny beats exact allow", "a.b", std::nullopt, {allow("a.b"), deny("*.b")}, false},
        {"fallback allow", "api.cdn", "M.Example", {allow("m.example")}, true},
        {"fallback deny", "api.cdn", "m.example", {allow("m.example"), deny("m.example")}, false},
        {"fallback ignores wildcards", "api.cdn", "m.example", {allow("*.m.example")}, false},
        {"fallback is not trimmed", "api.cdn", " m.example", {allow("m.example")}, false},
        {"fallback in Unicode finds the ASCII pattern", "api.cdn", QString::fromUtf8("B\u00fccher.de."),
            {allow("xn--bcher-kva.de")}, true},
        {"host match wins over fallback", "a.b", "m", {deny("a.b"), allow("m")}, false},
        {"other effect falls through", "a.b", "m", {policy("block", "a.b"), allow("m")}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hostVerdict(QString::fromUtf8(c.host), c.fallback, c.active), c.allowed);
    }
}

// A domain goes when an allowed host lies strictly below it. For a.B.c that removes "b.c" and "c",
// and for Chat.X it removes "x". "xb.c" stays because no dot separates it from a longer name, and
// "chat.x" stays because a name is not its own parent.
TEST(PruneMatchDomains, DropsParentsOfAllowedHostsOnly)
{
    EXPECT_EQ(
        pruneMatchDomains({"b.c", "c", "chat.x", "x", "xb.c"}, {"Chat.X", "a.B.c"}), (QStringList {"chat.x", "xb.c"}));
    EXPECT_EQ(pruneMatchDomains({"x"}, {"x"}), QStringList {"x"});
}

// The null suite means nothing is stored, so the cases cannot affect each other. There is no user
// argument; the rows for "u1" and for the empty id show that gates are judged for the empty user
// id.
TEST(ComputeBlockedHosts, Table)
{
    struct Case
    {
        const char* name;
        // A label over 63 characters has no ASCII form. Such hosts still pass through, lowercased
        // and without the trailing dot, instead of vanishing from the result.
        QList<AiVendor> vendors;
        // Deny patterns play two parts. Each one adds its domain as a candidate even when it is
        // expired or of another type, but only an active gate takes part in the verdict on that
        // candidate.
        QList<HostnamePolicy> policies;
        // A conditional group counts only while its flag is present and true. Neither empty
        // settings nor the defaults turn on blockGoogle.
        OrganizationSettings settings;
        // Order matters here. "-" sorts before "." and "." before "0", which gives a-b, a.b, a0.
        // Beyond the basic plane the scalar value decides: U+FF41 precedes U+1F600, although a
        // comparison of UTF-16 units would put the surrogate 0xD83D first.
        QStringList expected;
    };
    // The first three hosts are empty once trimmed and stripped of the root dot, so they must drop
    // out. The last one proves that the vendor's remaining host survives them.
    const QList<AiVendor> junk {{"j", "Junk", "", {"", "  ", ".", " Mixed.Example\n"}, "l", {}, {}}};
    // In the longest-parent case, x.a.example lies below a.example, whose vendor's main domain is
    // allowed, so it is lifted. x.deep.a.example lies below both listed hosts, but the longer
    // deep.a.example wins; its vendor falls back to b.example, which nothing allows, so it stays
    // blocked. In the allowed-child case x is blocked at first and then pruned as the parent of
    // the allowed chat.x.
    const Case cases[] = {
        {"no policies", kCatalog, {}, defaultOrganizationSettings(), {"api.cdn.example", "chat.x", "m.example", "x"}},
        {"switched-on conditional hosts", kCatalog, {}, kGoogleOn,
            {"api.cdn.example", "chat.x", "g.example", "m.example", "x"}},
        {"empty catalog", {}, {}, kGoogleOn, {}},
        {"allow everything skips conditional hosts", kCatalog, {allow("*")}, kGoogleOn, {}},
        {"any-host deny beats allow", kCatalog, {deny("*"), allow("chat.x")}, defaultOrganizationSettings(),
            {"api.cdn.example", "chat.x", "m.example", "x"}},
        {"allow of the main domain covers its other hosts", kCatalog, {allow("m.example")},
            defaultOrganizationSettings(), {"chat.x", "x"}},
        {"wildcard allow of the main domain does not", kCatalog, {allow("*.m.example")}, defaultOrganizationSettings(),
            {"api.cdn.example", "chat.x", "x"}},
        {"allowed child drops its blocked parent", kCatalog, {allow("chat.x", "")}, defaultOrganizationSettings(),
            {"api.cdn.example", "m.example"}},
        {"expired allow", kCatalog, {allow("*", "2026-03-01T11:59:59Z")}, {},
            {"api.cdn.example", "chat.x", "m.example", "x"}},
        {"allow for other users", kCatalog, {policy("allow", "*", std::nullopt, "access-gate", {"u1"})}, {},
            {"api.cdn.example", "chat.x", "m.example", "x"}},
        {"allow listing the empty user id", kCatalog, {policy("allow", "*", std::nullopt, "access-gate", {""})}, {},
            {}},
        {"deny names a domain outside the catalog", {}, {deny(" *.Evil.example")}, {}, {"evil.example"}},
        {"expired deny still names its domain", {}, {deny("*.evil.example", "2026-01-01T00:00:00Z")}, {},
            {"evil.example"}},
        {"active allow lifts an expired deny's domain", {},
            {deny("*.evil.example", "2026-01-01T00:00:00Z"), allow("evil.example")}, {}, {}},
        {"expired deny's domain falls back to the vendor of its longest parent host",
            {{"a", "A", "a.example", {"a.example"}, "l", {}, {}},
                {"b", "B", "b.example", {"deep.a.example"}, "l", {}, {}}},
            {allow("a.example"), deny("x.a.example", "2026-01-01T00:00:00Z"),
                deny("*.x.deep.a.example", "2026-01-01T00:00:00Z")},
            {}, {"deep.a.example", "x.deep.a.example"}},
        {"a host listed twice falls back to its first vendor",
            {{"a", "A", "a.example", {"s.example"}, "l", {}, {}}, {"b", "B", "b.example", {"S.example"}, "l", {}, {}}},
            {allow("b.example")}, {}, {"s.example"}},
        {"deny of another type still names its domain", {}, {policy("deny", "e.example", std::nullopt, "other")}, {},
            {"e.example"}},
        {"conditional host falls back to its listing vendor", kCatalog, {allow("chat.example")}, kGoogleOn,
            {"api.cdn.example", "m.example"}},
        {"conditional switch off or missing", kCatalog, {}, {{{"blockGoogle", false}}},
            {"api.cdn.example", "chat.x", "m.example", "x"}},
        {"conditional hosts count behind junk hosts",
            {{"j", "J", "m", {""}, "l", {}, QMap<QString, QStringList> {{"blockGoogle", {"g.example"}}}}}, {},
            kGoogleOn, {"g.example"}},
        {"empty and root names never become domains", junk, {deny("."), deny("*.."), deny("*."), deny("  "), deny("*")},
            {}, {"mixed.example"}},
        {"names in the form resolvers use",
            {{"i", "I", "b\u00fccher.example", {"B\u00dcCHER.Example.", "chat.example."}, "l", {}, {}}},
            {deny("*.Stra\u00dfe.Example.")}, {}, {"chat.example", "xn--bcher-kva.example", "xn--strae-oqa.example"}},
        {"an allow in ASCII form lifts the Unicode host and its fallback",
            {{"i", "I", "b\u00fccher.example", {"b\u00fccher.example", "api.cdn.example"}, "l", {}, {}}},
            {allow("xn--bcher-kva.example")}, {}, {}},
        {"names without an ASCII form pass on as they are",
            {{"o", "O", "o", {QString(64, u'\u00fc') + ".example.", QString(64, 'a') + ".example"}, "l", {}, {}}}, {},
            {}, {QString(64, 'a') + ".example", QString(64, u'\u00fc') + ".example"}},
        {"sorted in byte order", {{"s", "S", "s", {"b.a", "a-b", "a.b", "a0", "A"}, "l", {}, {}}}, {}, {},
            {"a", "a-b", "a.b", "a0", "b.a"}},
        // The inner space leaves both names without an ASCII form.
        {"sorted by scalar value beyond the basic plane",
            {{"u", "U", "u",
                {QString::fromUtf8("\xF0\x9F\x98\x80 x.example"), QString::fromUtf8("\xEF\xBD\x81 x.example")}, "l", {},
                {}}},
            {}, {}, {QString::fromUtf8("\xEF\xBD\x81 x.example"), QString::fromUtf8("\xF0\x9F\x98\x80 x.example")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(computeBlockedHosts(c.vendors, c.policies, kNow, nullptr, c.settings).matchDomains, c.expected);
    }
}

TEST(ComputeBlockedHosts, StoresTheListAndReturnsItsInputs)
{
    MemoryDefaultsSuite suite;
    // The old value makes sure the check below sees a replacement and not a list that happened to
    // be there.
    suite.setStringList(suite_keys::kMatchDomains, {"stale.example"});
    const QList<HostnamePolicy> policies {allow("chat.x")};
    const PolicyEvaluation evaluation = computeBlockedHosts(kCatalog, policies, kNow, &suite, kGoogleOn);
    EXPECT_EQ(suite.stringList(suite_keys::kMatchDomains), evaluation.matchDomains);
    EXPECT_EQ(evaluation.vendors, kCatalog);
    EXPECT_EQ(evaluation.policies, policies);
    EXPECT_EQ(evaluation.settings, kGoogleOn);

    // An empty result has to be written too; skipping the write would leave the previous hosts in
    // the store.
    computeBlockedHosts({}, {}, kNow, &suite, kGoogleOn);
    EXPECT_EQ(suite.stringList(suite_keys::kMatchDomains), QStringList());
}

TEST(BlockedAndAllowedHostSets, SplitTheCatalogForTheGivenUser)
{
    const QList<HostnamePolicy> policies {
        policy("allow", "chat.x", std::nullopt, "access-gate", {"u1"}), deny("*.evil.example")};
    EXPECT_EQ(blockedHostSet(kCatalog, policies, "u1", kNow),
        (QStringList {"api.cdn.example", "evil.example", "m.example", "x"}));
    EXPECT_EQ(allowedHostSet(kCatalog, policies, "u1", kNow), QStringList {"chat.x"});
    // The allow names u1 alone, so for u2 chat.x has no allow left.
    EXPECT_EQ(allowedHostSet(kCatalog, policies, "u2", kNow), QStringList());
}

} // namespace
