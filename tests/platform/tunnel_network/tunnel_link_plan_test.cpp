/*
 * Checks the pure planning behind the tunnel's link: planTunnelLink turns settings into addresses,
 * routes and rule families or an error text, and diffTunnelLink compares two such states. No link
 * or kernel is involved, so the results are compared as plain values. The diff tests take their
 * input from the planner, so they rely on the plan tests holding.
 */
#include "platform/tunnel_network/tunnel_link_plan.h"
#include "tests/platform/tunnel_network/tunnel_settings_fixture.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

IpPrefix prefix(const char* address, int length)
{
    return {QHostAddress(QString::fromLatin1(address)), length};
}

// Unwraps a plan that is expected to succeed. An error is recorded as a test failure and an empty
// state returned, so the caller can go on without touching the wrong alternative of the variant.
TunnelLinkState planOf(const TunnelNetworkSettings& settings)
{
    const auto plan = planTunnelLink(settings);
    if (const auto* error = std::get_if<QString>(&plan)) {
        ADD_FAILURE() << error->toStdString();
        return {};
    }
    return std::get<TunnelLinkState>(plan);
}

} // namespace

TEST(PlanTunnelLink, TunnelAddressesAreRoutedAndTheNextAddressIsTheLocalOne)
{
    const TunnelLinkState state = planOf(test::tunnelSettings(true, {QStringLiteral("example.com")}));
    EXPECT_EQ(state.addresses, (QList<IpPrefix> {prefix("198.18.0.2", 32), prefix("fd56:616e:7472:656c::2", 128)}));
    // The order is checked too: tunnel address first, then the included routes, IPv4 before IPv6.
    EXPECT_EQ(state.routes,
        (QList<IpPrefix> {
            prefix("198.18.0.1", 32),
            prefix("8.8.8.8", 32),
            prefix("8.8.4.4", 32),
            prefix("8.8.8.53", 32),
            prefix("fd56:616e:7472:656c::1", 128),
            prefix("2001:4860:4860::8888", 128),
            prefix("2001:4860:4860::8844", 128),
            prefix("2001:4860:4860::64", 128),
            prefix("2001:4860:4860::6464", 128),
        }));
    EXPECT_EQ(state.ruleFamilies, (QList<IpFamily> {IpFamily::v4, IpFamily::v6}));
}

TEST(PlanTunnelLink, RoutesAreNetworksWithoutDuplicatesAndRulesFollowTheFamilies)
{
    TunnelNetworkSettings settings;
    settings.ipv4Settings = IPv4Settings {{QStringLiteral("10.7.0.9")}, {QStringLiteral("255.255.0.0")},
        {{QStringLiteral("10.1.2.3"), QStringLiteral("255.255.255.0")},
            {QStringLiteral("10.1.2.0"), QStringLiteral("255.255.255.0")},
            {QStringLiteral("0.0.0.0"), QStringLiteral("0.0.0.0")}}};
    const TunnelLinkState state = planOf(settings);
    EXPECT_EQ(state.addresses, QList<IpPrefix> {prefix("10.7.0.10", 32)});
    EXPECT_EQ(state.routes, (QList<IpPrefix> {prefix("10.7.0.0", 16), prefix("10.1.2.0", 24), prefix("0.0.0.0", 0)}));
    EXPECT_EQ(state.ruleFamilies, QList<IpFamily> {IpFamily::v4});

    TunnelNetworkSettings ipv6Only;
    // A /36 keeps two full groups and the top four bits of the third, so ffff becomes f000 and the
    // rest zero. Without a tunnel address there is no local address, but the route alone still
    // calls for an IPv6 rule.
    ipv6Only.ipv6Settings = IPv6Settings {{}, {}, {{QStringLiteral("2001:db8:ffff::1"), 36}}};
    const TunnelLinkState v6 = planOf(ipv6Only);
    EXPECT_TRUE(v6.addresses.isEmpty());
    EXPECT_EQ(v6.routes, QList<IpPrefix> {prefix("2001:db8:f000::", 36)});
    EXPECT_EQ(v6.ruleFamilies, QList<IpFamily> {IpFamily::v6});

    EXPECT_TRUE(planOf(TunnelNetworkSettings {}).isEmpty());
}

TEST(PlanTunnelLink, SettingsThatDoNotParseAreRefused)
{
    struct Case
    {
        const char* name;
        // Breaks one thing in settings that are otherwise accepted, so a refusal can be put down
        // to that edit.
        std::function<void(TunnelNetworkSettings&)> edit;
    };
    const Case cases[] = {
        {"mask count differs", [](auto& s) { s.ipv4Settings->subnetMasks.append(QStringLiteral("255.0.0.0")); }},
        {"mask not contiguous", [](auto& s) { s.ipv4Settings->subnetMasks[0] = QStringLiteral("255.0.255.0"); }},
        {"IPv6 address as IPv4", [](auto& s) { s.ipv4Settings->addresses[0] = QStringLiteral("fd00::1"); }},
        {"route not an address",
            [](auto& s) { s.ipv4Settings->includedRoutes[0].destinationAddress = QStringLiteral("a.b"); }},
        {"all-ones address has no next",
            [](auto& s) { s.ipv4Settings->addresses[0] = QStringLiteral("255.255.255.255"); }},
        {"prefix over 128", [](auto& s) { s.ipv6Settings->includedRoutes[0].destinationNetworkPrefixLength = 129; }},
        {"scoped IPv6", [](auto& s) { s.ipv6Settings->addresses[0] = QStringLiteral("fe80::1%eth0"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so that one edit does not carry over into the next.
        TunnelNetworkSettings settings = test::tunnelSettings(false, {});
        c.edit(settings);
        EXPECT_TRUE(std::holds_alternative<QString>(planTunnelLink(settings)));
    }
}

TEST(DiffTunnelLink, OnlyTheDifferenceIsAddedOrRemoved)
{
    const TunnelLinkState full = planOf(test::tunnelSettings(true, {}));
    const TunnelLinkState bare = planOf(test::tunnelSettings(false, {}));

    const TunnelLinkChanges shrink = diffTunnelLink(full, bare);
    EXPECT_TRUE(shrink.toAdd.isEmpty());
    EXPECT_TRUE(shrink.toRemove.addresses.isEmpty());
    EXPECT_TRUE(shrink.toRemove.ruleFamilies.isEmpty());
    // Three IPv4 and four IPv6 bootstrap routes; the tunnel address route is in both states and
    // stays.
    EXPECT_EQ(shrink.toRemove.routes.size(), 7);
    EXPECT_FALSE(shrink.toRemove.routes.contains(prefix("198.18.0.1", 32)));

    const TunnelLinkChanges grow = diffTunnelLink(bare, full);
    EXPECT_EQ(grow.toAdd.routes, shrink.toRemove.routes);
    EXPECT_TRUE(grow.toRemove.isEmpty());

    const TunnelLinkChanges same = diffTunnelLink(full, full);
    EXPECT_TRUE(same.toAdd.isEmpty() && same.toRemove.isEmpty());

    // A default state stands for nothing applied: going from it adds the full plan, and going to
    // it removes the full plan.
    const TunnelLinkChanges fromNothing = diffTunnelLink({}, full);
    EXPECT_EQ(fromNothing.toAdd, full);
    const TunnelLinkChanges toNothing = diffTunnelLink(full, {});
    EXPECT_EQ(toNothing.toRemove, full);
}
