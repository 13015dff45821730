/*
 * Checks blockedVendorCount with a table of match-domain lists against one fixed catalog of four
 * services. A service counts once however many of its hosts match, and conditional hosts count
 * like ordinary ones.
 */
#include "agent/session/blocked_vendor_count.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

AiVendor vendor(const char* mainDomain, QStringList hosts, QMap<QString, QStringList> conditional = {})
{
    AiVendor v;
    v.id = QString::fromLatin1(mainDomain);
    v.mainDomain = v.id;
    v.hosts = std::move(hosts);
    // Conditional hosts are left untouched when none are given, so a plain service differs from
    // one that was assigned an empty map.
    if (!conditional.isEmpty())
        v.conditionalHosts = std::move(conditional);
    return v;
}

TEST(BlockedVendorCount, CountsTheServicesWithAtLeastOneBlockedHost)
{
    const QList<AiVendor> catalog = {
        vendor("chat.example", {"chat.example", "api.chat.example"}),
        vendor("muse.example", {"muse.example"}),
        vendor("quill.example", {"quill.example", "cdn.quill.example"}),
        vendor("atlas.example", {"atlas.example"}, {{"blockUploads", {"files.atlas.example"}}}),
    };
    struct Case
    {
        const char* name;
        QStringList matchDomains;
        int count;
    };
    // A match domain covers itself and the names below it: "example" reaches all four services,
    // and "chat.example" also covers api.chat.example but still counts one service. Comparison
    // goes by whole labels, so "xchat.example" does not touch chat.example. Spaces, line ends and
    // capitals are ignored.
    const Case cases[] = {
        {"nothing blocked", {}, 0},
        {"every main domain", {"atlas.example", "chat.example", "muse.example", "quill.example"}, 4},
        {"one allowed by policy", {"atlas.example", "chat.example", "quill.example"}, 3},
        {"a host under a blocked parent", {"example"}, 4},
        {"one host of a service is enough", {"cdn.quill.example"}, 1},
        {"a blocked conditional host", {"files.atlas.example"}, 1},
        {"names compare normalised", {" Chat.Example\n"}, 1},
        {"a sibling name blocks nothing", {"xchat.example", "other.example"}, 0},
        {"a deny policy's own domain is no service", {"evil.example"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(blockedVendorCount(catalog, c.matchDomains), c.count);
    }
}

} // namespace
} // namespace vantrel
