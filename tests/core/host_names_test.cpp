// Names outside plain lower-case ASCII take the full Unicode path of normalisation and ordering.
#include "core/host_names.h"
#include "core/policy_evaluation.h"
#include "core/vendor_host_index.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

AiVendor vendor(const QString& id, const QString& mainDomain, const QStringList& hosts)
{
    return {id, id, mainDomain, hosts, QString(), {}, {}};
}

TEST(NormalizedHostName, TrimsAndLowerCasesBeyondAscii)
{
    EXPECT_EQ(normalizedHostName(QStringLiteral("a.example")), QStringLiteral("a.example"));
    EXPECT_EQ(normalizedHostName(QString::fromUtf8("  \xC3\x84I.Example\t")), QString::fromUtf8("\xC3\xa4i.example"));
    EXPECT_EQ(normalizedHostName(QString::fromUtf8("\xC2\xA0" "a.b\xC2\xA0")), QStringLiteral("a.b"));
    EXPECT_EQ(normalizedHostName(QStringLiteral("A.b")), QStringLiteral("a.b"));
    EXPECT_EQ(normalizedHostName(QStringLiteral("a.b\r\n")), QStringLiteral("a.b"));
    EXPECT_TRUE(normalizedHostName(QString()).isEmpty());
}

TEST(VendorHostIndex, FindsTheLongestOwnerAndTheFirstListing)
{
    const QList<AiVendor> vendors {vendor(QStringLiteral("a"), QStringLiteral("a.example"),
                                       {QStringLiteral("a.example"), QStringLiteral("Api.A.Example")}),
        vendor(QStringLiteral("b"), QStringLiteral("b.example"),
            {QStringLiteral("api.a.example"), QString::fromUtf8("\xC3\x84.b.example")})};
    const VendorHostIndex index(vendors);
    EXPECT_EQ(index.owner(QStringLiteral("x.api.a.example")), &vendors[0]);
    EXPECT_EQ(index.owner(QStringLiteral("x.a.example")), &vendors[0]);
    EXPECT_EQ(index.owner(QString::fromUtf8("x.\xC3\xa4.B.example")), &vendors[1]);
    EXPECT_EQ(index.owner(QStringLiteral("b.example")), nullptr);
    EXPECT_EQ(index.ownerAt(2), &vendors[0]);
    EXPECT_EQ(index.ownerAt(3), &vendors[1]);
}

TEST(ComputeBlockedHosts, OrdersNamesByUtf16UnitsBeyondAscii)
{
    const QList<AiVendor> vendors {vendor(QStringLiteral("v"), QStringLiteral("z.example"),
        {QStringLiteral("z.example"), QString::fromUtf8("\xC3\xa9.example"), QStringLiteral("Api.example"),
            QStringLiteral("api.example"), QStringLiteral("api.exampl"), QStringLiteral("ap")})};
    const PolicyEvaluation evaluation = computeBlockedHosts(vendors, {}, kNow, nullptr, OrganizationSettings());
    EXPECT_EQ(evaluation.matchDomains,
        (QStringList {QStringLiteral("ap"), QStringLiteral("api.exampl"), QStringLiteral("api.example"),
            QStringLiteral("z.example"), QString::fromUtf8("\xC3\xa9.example")}));
}

} // namespace
