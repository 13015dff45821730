/*
 * Holds the RFC 3339 reader and writer to an exact form. A table feeds texts to parse and compares
 * what format makes of the result, with nullptr marking texts to be refused. Since format drops
 * fractions, a separate test measures them on the parsed times.
 */
#include "core/kit/rfc3339.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

struct ParseCase
{
    const char* name;
    const char* text;
    rfc3339::Fraction fraction;
    const char* expectedUtc; // formatted result, or nullptr when the text is refused
};

constexpr auto kNo = rfc3339::Fraction::rejected;
constexpr auto kYes = rfc3339::Fraction::allowed;

// An offset is subtracted to reach UTC: 05:06:07 at +02:00 is 03:06:07, and 23:30 at -01:45 is
// 01:15 on the next day. Fraction::allowed permits a fraction without demanding one.
constexpr ParseCase kParseCases[] = {
    {"utc whole seconds", "2026-03-04T05:06:07Z", kNo, "2026-03-04T05:06:07Z"},
    {"positive offset", "2026-03-04T05:06:07+02:00", kNo, "2026-03-04T03:06:07Z"},
    {"negative offset crosses midnight", "2026-03-04T23:30:00-01:45", kNo, "2026-03-05T01:15:00Z"},
    {"fraction refused by the coder form", "2026-03-04T05:06:07.5Z", kNo, nullptr},
    {"fraction accepted where allowed", "2026-03-04T05:06:07.123456Z", kYes, "2026-03-04T05:06:07Z"},
    {"dot without digits", "2026-03-04T05:06:07.Z", kYes, nullptr},
    {"zone designator required", "2026-03-04T05:06:07", kYes, nullptr},
    {"lower-case t", "2026-03-04t05:06:07Z", kNo, nullptr},
    {"space separator", "2026-03-04 05:06:07Z", kNo, nullptr},
    {"date only", "2026-03-04", kNo, nullptr},
    {"invalid day", "2026-02-30T00:00:00Z", kNo, nullptr},
    {"invalid hour", "2026-02-03T24:00:00Z", kNo, nullptr},
    {"offset without colon", "2026-02-03T10:00:00+0200", kNo, nullptr},
    {"trailing text", "2026-02-03T10:00:00Z ", kNo, nullptr},
    {"single space", " ", kYes, nullptr},
    {"empty", "", kYes, nullptr},
    {"non-ascii digits", "２026-02-03T10:00:00Z", kNo, nullptr},
};

} // namespace

TEST(Rfc3339, ParseTable)
{
    for (const auto& c : kParseCases) {
        SCOPED_TRACE(c.name);
        // Decoding as UTF-8 matters for the row with a full-width digit, which must reach the
        // parser as one non-ASCII character.
        const auto parsed = rfc3339::parse(QString::fromUtf8(c.text), c.fraction);
        if (!c.expectedUtc) {
            EXPECT_FALSE(parsed.has_value());
            continue;
        }
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(rfc3339::format(*parsed), QString::fromUtf8(c.expectedUtc));
    }
}

TEST(Rfc3339, FractionKeepsMillisecondsForComparisons)
{
    const auto a = rfc3339::parse(u"2026-03-04T05:06:07.250Z", kYes);
    const auto b = rfc3339::parse(u"2026-03-04T05:06:07Z", kYes);
    // Both optionals are dereferenced next, so the test has to stop here if either text was
    // refused.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->msecsTo(*a), 250);
}

TEST(Rfc3339, FormatDropsFractionAndConvertsToUtc)
{
    // The offset is 3600 seconds, so 03:04:05.999 becomes 02:04:05 in UTC; the 999 ms are cut off,
    // not rounded up.
    const QDateTime local(QDate(2026, 1, 2), QTime(3, 4, 5, 999), Qt::OffsetFromUTC, 3600);
    EXPECT_EQ(rfc3339::format(local), u"2026-01-02T02:04:05Z");
    // A year below 1000 is padded to four digits.
    EXPECT_EQ(rfc3339::format(QDateTime(QDate(999, 1, 1), QTime(0, 0), Qt::UTC)), u"0999-01-01T00:00:00Z");
}
