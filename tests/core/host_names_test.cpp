// Names outside plain lower-case ASCII take the full Unicode path of normalisation and ordering.
#include "core/host_names.h"
#include "core/policy_evaluation.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace Qt::StringLiterals;

namespace {

// A fixed time keeps the evaluation independent of the day the test runs.
const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// Only the domain and hosts matter to the ordering test, so the id fills the first two members and
// the rest stay empty.
AiVendor vendor(const QString& id, const QString& mainDomain, const QStringList& hosts)
{
    return {id, id, mainDomain, hosts, QString(), {}, {}};
}

TEST(NormalizedHostName, Table)
{
    // One trailing dot is cut, except where the name is just the root, a bare wildcard prefix or
    // ends in an empty label, as in "a.b..". Labels convert separately: one that has no ASCII form
    // stays as it is while its neighbours still convert.
    const struct
    {
        const char* name;
        QString text;
        QString normalized;
    } cases[] = {
        {"plain", u"a.example"_s, u"a.example"_s},
        {"upper case", u"A.b"_s, u"a.b"_s},
        {"white space and new lines", u"a.b\r\n"_s, u"a.b"_s},
        {"Unicode white space", u"\u00a0a.b\u00a0"_s, u"a.b"_s},
        {"empty", QString(), QString()},
        {"Unicode letters", u"b\u00fccher.example"_s, u"xn--bcher-kva.example"_s},
        {"mixed-case Unicode with spaces", u"  \u00c4I.Example\t"_s, u"xn--i-zfa.example"_s},
        {"trailing dot", u"chat.example."_s, u"chat.example"_s},
        {"Unicode with trailing dot", u"B\u00dcCHER.Example."_s, u"xn--bcher-kva.example"_s},
        {"Unicode full stops", u"b\u00fccher\u3002example\u3002"_s, u"xn--bcher-kva.example"_s},
        {"full-width letters", u"\uff23\uff28\uff21\uff34.example"_s, u"chat.example"_s},
        {"already ASCII", u"xn--bcher-kva.example"_s, u"xn--bcher-kva.example"_s},
        {"wildcard keeps its prefix", u"*.B\u00fccher.example."_s, u"*.xn--bcher-kva.example"_s},
        {"any host", u"*"_s, u"*"_s},
        {"bare wildcard prefix", u"*."_s, u"*."_s},
        {"root keeps its dot", u"."_s, u"."_s},
        {"labels convert one by one", u"*.*.\uff43.b\u00fc"_s, u"*.*.c.xn--b-eha"_s},
        {"empty last label stays", u"a.b.."_s, u"a.b.."_s},
        {"inner space has no ASCII form", u"b\u00fc cher.b\u00fc"_s, u"b\u00fc cher.xn--b-eha"_s},
        {"over-long label has no ASCII form", QString(64, u'\u00fc') + u".example."_s,
            QString(64, u'\u00fc') + u".example"_s},
        {"over-long ASCII label stays", QString(64, u'a') + u".example"_s, QString(64, u'a') + u".example"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The result goes through again below, because a name that is already normalised must come
        // out unchanged; for instance the xn-- form must not be encoded a second time.
        const QString once = normalizedHostName(c.text);
        EXPECT_EQ(once, c.normalized);
        EXPECT_EQ(normalizedHostName(once), once) << "normalising twice changes nothing";
    }
}

// Only names without an ASCII form stay outside ASCII; they are still ordered.
TEST(ComputeBlockedHosts, OrdersNamesByUtf16UnitsBeyondAscii)
{
    // The two bytes are U+00E9, which sorts after z (U+007A), and the space keeps that name from
    // getting an ASCII form. Seven names go in, counting the main domain, and five come out:
    // z.example is given twice and Api.example equals api.example once lower-cased.
    const QList<AiVendor> vendors {vendor(QStringLiteral("v"), QStringLiteral("z.example"),
        {QStringLiteral("z.example"), QString::fromUtf8("\xC3\xa9 x.example"), QStringLiteral("Api.example"),
            QStringLiteral("api.example"), QStringLiteral("api.exampl"), QStringLiteral("ap")})};
    const PolicyEvaluation evaluation = computeBlockedHosts(vendors, {}, kNow, nullptr, OrganizationSettings());
    // A shorter name sorts before a longer one that starts with it, so api.exampl precedes
    // api.example.
    EXPECT_EQ(evaluation.matchDomains,
        (QStringList {QStringLiteral("ap"), QStringLiteral("api.exampl"), QStringLiteral("api.example"),
            QStringLiteral("z.example"), QString::fromUtf8("\xC3\xa9 x.example")}));
}

} // namespace
