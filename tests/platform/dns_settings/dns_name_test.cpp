/*
 * Runs a table of names through isValidDnsName, then gives a mixed list to validMatchDomains and
 * compares both the list it returns and the entries it logs. The table tests the length limits
 * from both sides: 63 and 64 characters for a label, 253 and 254 for a whole name. The second test
 * replaces the shared log sink with one in memory, so it installs a fresh sink before it checks
 * anything.
 */
#include "platform/dns_settings/dns_name.h"
#include "platform/logging/logger.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace Qt::StringLiterals;

namespace {

struct Case
{
    const char* name;
    QString domain;
    bool valid;
};

const QString kLabel63(63, u'a');

// Four labels of 62 characters and three dots make 251, so ".c" brings the name to 253 and ".cd"
// to 254, while no label passes 63.
const Case kCases[] = {
    {"plain name", u"chat.example.com"_s, true},
    {"single label", u"com"_s, true},
    {"hyphen, digits, underscore, upper case", u"_dns.Resolver-2.EXAMPLE"_s, true},
    {"reserved top-level domain", u"placeholder.invalid"_s, true},
    {"label of 63", kLabel63 + u".com"_s, true},
    {"name of 253", QStringList(4, QString(62, u'b')).join(u'.') + u".c"_s, true},
    {"empty", QString(), false},
    {"empty label inside", u"a..b"_s, false},
    {"leading dot", u".example.com"_s, false},
    {"trailing dot", u"example.com."_s, false},
    {"label of 64", kLabel63 + u"a.com"_s, false},
    {"name of 254", QStringList(4, QString(62, u'b')).join(u'.') + u".cd"_s, false},
    {"space", u"exa mple.com"_s, false},
    {"slash ends a dnsmasq server domain", u"example.com/1.2.3.4"_s, false},
    {"newline starts another configuration line", u"example.com\nserver=8.8.8.8"_s, false},
    {"hash starts a comment", u"example#.com"_s, false},
    {"wildcard", u"*.example.com"_s, false},
    {"non-ASCII letter", u"exämple.com"_s, false},
    {"NUL", u"exa"_s + QChar(0) + u"mple.com"_s, false},
};

} // namespace

TEST(IsValidDnsName, Table)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isValidDnsName(c.domain), c.valid);
    }
}

TEST(ValidMatchDomains, DropsAndLogsInvalidNamesKeepingTheRestInOrder)
{
    auto sink = std::make_shared<MemoryLogSink>();
    setLogSink(sink);
    // The repeated b.example and the capital in A.example both have to survive: names are
    // filtered, not merged or folded.
    const QStringList kept
        = validMatchDomains({u"b.example"_s, u"bad..name"_s, u"A.example"_s, u"b.example"_s, u"x y"_s});
    setLogSink(std::make_shared<MemoryLogSink>());

    EXPECT_EQ(kept, (QStringList {u"b.example"_s, u"A.example"_s, u"b.example"_s}));
    const auto entries = sink->entries();
    ASSERT_EQ(entries.size(), 2);
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.level, LogLevel::error);
        EXPECT_EQ(entry.category, u"dns");
    }
    EXPECT_EQ(entries[0].message, u"match domain dropped name=bad..name");
    EXPECT_EQ(entries[1].message, u"match domain dropped name=x y");
}
