/*
 * Holds the indexed policy evaluation to the plain oracle by running both on the same random
 * inputs and requiring equal answers. Generator draws vendors, policies, settings and names from
 * one seeded engine, so the order of draws shapes what follows and a fixed seed repeats a run. One
 * test compares each step on many small cases, another uses large catalogs, and the last feeds raw
 * names to the pruning alone.
 */
#include "core/policy_evaluation.h"

#include "tests/core/policy_evaluation_oracle.h"

#include <gtest/gtest.h>

#include <random>

using namespace vantrel;

namespace {

// The fixed present that the expiry texts below are placed around.
const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// Small alphabets, so that hosts, patterns and main domains collide often.
class Generator final
{
public:
    explicit Generator(std::uint32_t seed)
        : m_random(seed)
    { }

    // The reference points into the list's temporary array, which lasts only to the end of the
    // calling expression, so the result has to be used or copied there.
    template <typename T> const T& pick(std::initializer_list<T> items) { return items.begin()[below(items.size())]; }

    // n must be at least 1, as n - 1 would wrap round for 0.
    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random); }
    // below(100) gives 0 to 99, so chance(5) is true for 0 to 4.
    bool chance(int percent) { return below(100) < std::size_t(percent); }

    QString domain()
    {
        // International labels, the ASCII form of one, a full-width letter and a label too long for DNS.
        static const QStringList kLabels {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
            QStringLiteral("ai"), QStringLiteral("chat"), QStringLiteral("x-y"), QStringLiteral("*"),
            QString::fromUtf8("b\u00fc"), QStringLiteral("xn--b-eha"), QString::fromUtf8("\uff43"),
            QString(64, QChar(0xfc))};
        QStringList labels;
        const auto count = 1 + below(3);
        for (std::size_t i = 0; i < count; ++i)
            labels.append(kLabels.at(qsizetype(below(std::size_t(kLabels.size())))));
        return labels.join(u'.');
    }

    // Case, white space, a trailing dot, or a name that is empty or only a dot.
    QString variant(QString name)
    {
        // These names replace the given one entirely and test the empty and root cases; "\t.\n"
        // becomes the root only after trimming.
        if (chance(5))
            return QString::fromUtf8(pick({"", " ", ".", "\t.\n"}));
        if (chance(20))
            name = name.toUpper();
        // The dot goes on before the outer white space, so a name can end in ". " and come out
        // right only if it is trimmed before the dot is dropped.
        if (chance(5))
            name.append(u'.');
        if (chance(15))
            name = QString::fromUtf8(pick({" ", "\n", "\t "})) + name;
        if (chance(15))
            name.append(QString::fromUtf8(pick({" ", "\n", "\r\n"})));
        return name;
    }

    QString pattern()
    {
        // One draw in six is a bare star and two are wildcards; the other three are plain domains,
        // which may still contain a star as a label.
        switch (below(6)) {
        case 0:
            return variant(QStringLiteral("*"));
        case 1:
        case 2:
            return variant(QStringLiteral("*.") + domain());
        default:
            return variant(domain());
        }
    }

    std::optional<QString> expiry()
    {
        // Repeating nullopt keeps more policies unexpired. Against noon UTC, 12:00:00Z has just
        // expired, 12:00:00.001Z has not, and 13:30 at +01:00 is 12:30Z and still in force. The
        // 2027 text lacks a zone, so it is refused and counts as expired despite its year.
        return pick<std::optional<QString>>({std::nullopt, std::nullopt, std::nullopt, QString(), QStringLiteral(" "),
            QStringLiteral("2026-03-01T12:00:00Z"), QStringLiteral("2026-03-01T11:59:59Z"),
            QStringLiteral("2026-03-01T12:00:01Z"), QStringLiteral("2026-03-01T12:00:00.001Z"),
            QStringLiteral("2026-03-01T13:30:00+01:00"), QStringLiteral("2027-01-01T00:00:00"),
            QStringLiteral("soon")});
    }

    HostnamePolicy policy()
    {
        // Braced initialisers are evaluated from left to right, which keeps the draws in a fixed
        // order. Repeated entries weight the choice: three types in five are the exact
        // "access-gate", and the upper-case one must not count as it.
        return {QStringLiteral("p"),
            QString::fromUtf8(pick({"access-gate", "access-gate", "access-gate", "access-grant", "ACCESS-GATE"})),
            QString::fromUtf8(pick({"deny", "allow", "allow", "Deny", "block"})), pattern(), expiry(),
            pick<QStringList>({{}, {}, {}, {""}, {"u1"}, {"u2", ""}, {"u1", "u2"}})};
    }

    AiVendor vendor()
    {
        AiVendor v {QString(), QStringLiteral("n"), variant(domain()), {}, QString(), {}, {}};
        const auto hostCount = below(5);
        // Some hosts are respellings of the vendor's own main domain, so that policies on it meet
        // both as a direct match and as a fallback.
        for (std::size_t i = 0; i < hostCount; ++i)
            v.hosts.append(chance(30) ? variant(v.mainDomain.trimmed()) : variant(domain()));
        if (chance(40)) {
            QMap<QString, QStringList> conditional;
            for (const char* key : {"blockGoogle", "other"}) {
                if (chance(60))
                    conditional.insert(QString::fromUtf8(key), {variant(domain()), variant(domain())});
            }
            v.conditionalHosts = conditional;
        }
        return v;
    }

    OrganizationSettings settings()
    {
        OrganizationSettings s;
        for (const char* key : {"blockGoogle", "other"}) {
            // A flag can be absent, off or on, at about 40, 30 and 30 percent, so absent and off
            // are both tried.
            if (chance(60))
                s.flags.insert(QString::fromUtf8(key), chance(50));
        }
        return s;
    }

private:
    std::mt19937 m_random;
};

QStringList sortedNames(const QSet<QString>& names)
{
    return oracle::sorted(names.values());
}

QList<AiVendor> vendors(Generator& gen, std::size_t count)
{
    QList<AiVendor> list;
    for (std::size_t i = 0; i < count; ++i) {
        list.append(gen.vendor());
        // The position serves as a unique id, by which the owners found by the two sides can be
        // compared even when vendors share hosts.
        list.last().id = QString::number(i);
    }
    return list;
}

TEST(PolicyEvaluationOracle, IndexedEvaluationAgreesOnRandomInputs)
{
    Generator gen(20260301);
    for (int round = 0; round < 4000; ++round) {
        // The new variable's name is already in scope in its own initialiser, so the function has
        // to be reached through the leading colons.
        const QList<AiVendor> vendors = ::vendors(gen, gen.below(7));
        QList<HostnamePolicy> policies;
        const auto policyCount = gen.below(9);
        for (std::size_t i = 0; i < policyCount; ++i)
            policies.append(gen.policy());
        const OrganizationSettings settings = gen.settings();
        const QString userId = QString::fromUtf8(gen.pick({"", "u1"}));
        // With a fixed seed, the round number is enough to find the failing input again.
        SCOPED_TRACE(round);

        // The oracle gets an empty user id here, so a policy listing only u1 takes no part,
        // whereas the set checks below use the drawn userId.
        ASSERT_EQ(computeBlockedHosts(vendors, policies, kNow, nullptr, settings).matchDomains,
            oracle::computeBlockedHosts(vendors, policies, kNow, settings, QString()));
        // The oracle's set has no order, so it is sorted by code point before the lists are
        // compared; the order of the evaluation's result is thereby checked too.
        ASSERT_EQ(blockedHostSet(vendors, policies, userId, kNow),
            sortedNames(oracle::blockedHostSet(vendors, policies, userId, kNow).names));
        ASSERT_EQ(allowedHostSet(vendors, policies, userId, kNow),
            sortedNames(oracle::allowedHostSet(vendors, policies, userId, kNow).names));

        const QString host = gen.variant(gen.domain());
        const auto owner = vendorOwningHost(vendors, host);
        const auto expectedOwner = oracle::vendorOwningHost(vendors, host);
        ASSERT_EQ(owner.has_value(), expectedOwner.has_value());
        if (owner) {
            ASSERT_EQ(owner->id, expectedOwner->id);
        }

        // Both verdicts below are given this one list, so a difference there cannot come from the
        // filtering.
        const auto active = activePolicies(policies, kNow, userId);
        ASSERT_EQ(active, oracle::activePolicies(policies, kNow, userId));
        // The fallback is drawn freely instead of taken from the owner, which also covers domains
        // that no vendor has and no fallback at all.
        const std::optional<QString> fallback
            = gen.chance(50) ? std::optional(gen.variant(gen.domain())) : std::nullopt;
        ASSERT_EQ(hostVerdict(host, fallback, active), oracle::hostVerdict(host, fallback, active));
        for (const HostnamePolicy& policy : policies)
            ASSERT_EQ(hostMatchesPattern(policy.pattern, host), oracle::hostMatchesPattern(policy.pattern, host));
    }
}

// Catalogs large enough that sorting splits the names into ranges by their leading units.
TEST(PolicyEvaluationOracle, EvaluationAgreesOnLargeCatalogs)
{
    Generator gen(25);
    for (int round = 0; round < 12; ++round) {
        QList<AiVendor> vendors = ::vendors(gen, 30 + gen.below(40));
        // Names alike in their first sixteen units, which only the whole names tell apart.
        AiVendor& alike = vendors.last();
        // Forty draws from sixty numbers make repeats likely, so equal names meet in the sort as
        // well as nearly equal ones.
        for (int i = 0; i < 40; ++i)
            alike.hosts.append(gen.variant(QStringLiteral("a-long-shared-start-%1.ai").arg(gen.below(60))));
        QList<HostnamePolicy> policies;
        const auto policyCount = gen.below(30);
        for (std::size_t i = 0; i < policyCount; ++i)
            policies.append(gen.policy());
        const OrganizationSettings settings = gen.settings();
        SCOPED_TRACE(round);

        ASSERT_EQ(computeBlockedHosts(vendors, policies, kNow, nullptr, settings).matchDomains,
            oracle::computeBlockedHosts(vendors, policies, kNow, settings, QString()));
        ASSERT_EQ(allowedHostSet(vendors, policies, QString(), kNow),
            sortedNames(oracle::allowedHostSet(vendors, policies, QString(), kNow).names));
    }
}

TEST(PolicyEvaluationOracle, PruneAgreesOnRandomInputs)
{
    Generator gen(7);
    for (int round = 0; round < 2000; ++round) {
        QStringList blocked;
        QStringList allowed;
        const auto count = gen.below(8);
        // The names go in as drawn, with upper case, white space and repeats. Pruning lower-cases
        // only for its comparison and hands back the original texts.
        for (std::size_t i = 0; i < count; ++i)
            (gen.chance(50) ? blocked : allowed).append(gen.variant(gen.domain()));
        SCOPED_TRACE(round);
        // Neither side is sorted, so the surviving names must also keep the order they had in
        // blocked.
        ASSERT_EQ(pruneMatchDomains(blocked, allowed), oracle::pruneMatchDomains(blocked, allowed));
    }
}

} // namespace
