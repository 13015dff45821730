// Runs the configurator against the kernel inside a network namespace of the test's own, with a TUN link
// for the tunnel and a dummy uplink holding the namespace's default routes.
#include "core/kit/build_settings.h"
#include "platform/dns_settings/fake_split_dns.h"
#include "platform/netlink/netlink_socket.h"
#include "platform/tunnel_network/netlink_tunnel_network_configurator.h"
#include "tests/platform/tunnel_network/tunnel_settings_fixture.h"
#include "tests/support/network_namespace.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QSet>
#include <QtEndian>

#include <gtest/gtest.h>

#include <libmnl/libmnl.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <optional>

using namespace vantrel;
using namespace Qt::StringLiterals;
using test::ScopedNetworkNamespace;

namespace {

constexpr char kTun[] = "vtun0";
// The tunnel's rules carry this value as their fwmark, so a socket marked with it skips the
// tunnel's table.
constexpr quint32 kMark = build::kDNSRelaySocketMark;

QString str(const char* text)
{
    return QString::fromLatin1(text);
}

// The destinations routed in the tunnel's table; every one of them must lead into the tunnel.
QSet<QString> routeDestinations(const char* familyFlag)
{
    // Asks for all tables and keeps the rows of table 19818. The family flag matters because ip
    // lists one family at a time here, so callers check "-4" and "-6" separately.
    QSet<QString> out;
    for (const auto& value : ScopedNetworkNamespace::ipJson(str(familyFlag) + u" route show table all"_s)) {
        const QJsonObject route = value.toObject();
        if (route[u"table"].toString() != u"19818")
            continue;
        EXPECT_EQ(route[u"dev"].toString(), str(kTun)) << route[u"dst"].toString().toStdString();
        out.insert(route[u"dst"].toString());
    }
    return out;
}

QSet<QString> globalAddresses()
{
    QSet<QString> out;
    for (const auto& link : ScopedNetworkNamespace::ipJson(u"addr show dev "_s + str(kTun))) {
        for (const auto& info : link.toObject()[u"addr_info"].toArray()) {
            const QJsonObject address = info.toObject();
            // The scope filter leaves out the link-local address that the kernel gives the link by
            // itself.
            if (address[u"scope"].toString() == u"global")
                out.insert(address[u"local"].toString() + u'/' + QString::number(address[u"prefixlen"].toInt()));
        }
    }
    return out;
}

// Counts the rules at priority 19818 and checks the form of each on the way, so a caller that
// expects 1 also learns that the rule is right.
int tunnelRuleCount(const char* familyFlag)
{
    int count = 0;
    for (const auto& value : ScopedNetworkNamespace::ipJson(str(familyFlag) + u" rule show"_s)) {
        const QJsonObject rule = value.toObject();
        if (rule[u"priority"].toInt() != 19818)
            continue;
        // The rule is inverted: traffic without the mark looks in table 19818, while marked
        // traffic falls through to the later rules and the main table.
        EXPECT_TRUE(rule.contains(u"not"));
        // ip prints the mark in hexadecimal, so the constant is formatted in base 16 before the
        // comparison.
        EXPECT_EQ(rule[u"fwmark"].toString(), u"0x"_s + QString::number(kMark, 16));
        EXPECT_EQ(rule[u"table"].toString(), u"19818");
        ++count;
    }
    return count;
}

// Asks the kernel which link it would choose for an address, with or without the bypass mark. No
// packet is sent. An empty string means that ip gave no answer.
QString deviceFor(const QString& address, bool marked)
{
    QString arguments = u"route get "_s + address;
    if (marked)
        arguments += u" mark "_s + QString::number(kMark);
    const QJsonArray answer = ScopedNetworkNamespace::ipJson(arguments);
    return answer.isEmpty() ? QString() : answer.first().toObject()[u"dev"].toString();
}

// Route and address notifications seen on a group socket: "+" or "-" followed by the prefix.
class ChangeRecorder final
{
public:
    // Listening begins with construction, so a recorder must be created after the set-up changes
    // have settled and before the changes under test.
    ChangeRecorder()
        : m_socket(RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR)
    { }

    // What the configurator changed; the link-local and multicast addresses and routes that the kernel
    // adds by itself whenever a link's IPv6 comes up (at a time of its choosing) are not its doing.
    QStringList take()
    {
        // Draining empties the socket's queue, so each call returns only what has happened since
        // the previous one.
        QStringList changes;
        m_socket.drain([&](const nlmsghdr* message) {
            if (const auto change = describe(message))
                changes.append(*change);
        });
        return changes;
    }

private:
    // Passed through the C callback of libmnl: type says which attribute to look for, and address
    // receives what was found.
    struct Target
    {
        int type = 0;
        QHostAddress address;
    };

    static int collect(const nlattr* attribute, void* data)
    {
        auto* target = static_cast<Target*>(data);
        const auto length = mnl_attr_get_payload_len(attribute);
        // The payload length tells the family: 4 bytes for IPv4, 16 for IPv6. Other attributes are
        // skipped with MNL_CB_OK, since an error value would end the parsing before the wanted one
        // is reached.
        if (mnl_attr_get_type(attribute) != target->type || (length != 4 && length != 16))
            return MNL_CB_OK;
        const auto* bytes = static_cast<const quint8*>(mnl_attr_get_payload(attribute));
        // The payload is in network byte order, but setAddress takes an IPv4 number in host order:
        // the bytes 8, 8, 4, 4 must become 0x08080404. The IPv6 overload takes the 16 bytes as
        // they are.
        if (length == 4)
            target->address.setAddress(qFromBigEndian<quint32>(bytes));
        else
            target->address.setAddress(bytes);
        return MNL_CB_OK;
    }

    static std::optional<QString> describe(const nlmsghdr* message)
    {
        const bool added = message->nlmsg_type == RTM_NEWROUTE || message->nlmsg_type == RTM_NEWADDR;
        const bool route = message->nlmsg_type == RTM_NEWROUTE || message->nlmsg_type == RTM_DELROUTE;
        Target target {route ? int(RTA_DST) : int(IFA_ADDRESS), {}};
        // Route and address messages start with fixed headers of different sizes, and the
        // attributes begin right after them, so the offset has to match the message type.
        mnl_attr_parse(message, route ? sizeof(rtmsg) : sizeof(ifaddrmsg), collect, &target);
        if (target.address.isLinkLocal() || target.address.isMulticast())
            return std::nullopt;
        return (added ? u"+"_s : u"-"_s) + target.address.toString();
    }

    NetlinkSocket m_socket;
};

class TunnelNetworkConfiguratorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VANTREL_REQUIRE_ROOT("creates a network namespace with a TUN link");
        // The namespace comes first so that the TUN link and the uplink are created inside it and
        // the machine's own routes stay untouched.
        m_namespace = std::make_unique<ScopedNetworkNamespace>();
        ASSERT_TRUE(m_namespace->entered()) << m_namespace->error().toStdString();
        m_tun = test::openTun(kTun);
        ASSERT_TRUE(m_tun);
        for (const char* command : {"link add uplink0 type veth peer name uplink1", "link set uplink0 up",
                 "link set uplink1 up", "addr add 10.9.0.1/24 dev uplink0", "route add default via 10.9.0.2",
                 "addr add 2001:db8:9::1/64 dev uplink0 nodad", "-6 route add default via 2001:db8:9::2"})
            ScopedNetworkNamespace::run(QStringList {u"ip"_s} + str(command).split(u' '));
        auto splitDns = std::make_unique<FakeSplitDns>();
        // The pointer is taken before ownership moves into the configurator, so it may be used
        // only as long as m_configurator lives.
        m_splitDns = splitDns.get();
        m_configurator
            = std::make_unique<NetlinkTunnelNetworkConfigurator>(TunnelRoutingOptions {}, std::move(splitDns));
    }

    void TearDown() override
    {
        // The configurator goes first, while the link and the namespace it works on still exist;
        // the namespace goes last.
        m_configurator.reset();
        m_tun.reset();
        m_namespace.reset();
    }

    // Runs one apply to its end. nullopt means success, otherwise the result is the error text.
    std::optional<QString> apply(const TunnelNetworkSettings& settings, const QString& link = str(kTun))
    {
        return test::runTask(m_configurator->applySettings(link, settings));
    }

    std::unique_ptr<ScopedNetworkNamespace> m_namespace;
    UniqueFd m_tun;
    FakeSplitDns* m_splitDns = nullptr;
    std::unique_ptr<NetlinkTunnelNetworkConfigurator> m_configurator;
};

// ip prints host routes without /32 or /128, hence the bare addresses. The first entry of each set
// is the tunnel's own address; the others, three here and four for IPv6, are the bootstrap routes
// that are present only when tunnelSettings gets true.
const QSet<QString> kAllIPv4Routes {u"198.18.0.1"_s, u"8.8.8.8"_s, u"8.8.4.4"_s, u"8.8.8.53"_s};
const QSet<QString> kAllIPv6Routes {u"fd56:616e:7472:656c::1"_s, u"2001:4860:4860::8888"_s, u"2001:4860:4860::8844"_s,
    u"2001:4860:4860::64"_s, u"2001:4860:4860::6464"_s};

// The kernel finishes an IPv6 address after the request that added it has returned: a work queue
// announces the address and then adds its local route. Wait for that route so a recorder created
// afterwards only sees what the configurator does.
bool tunnelAddressSettled()
{
    return test::spinUntil([] {
        const QJsonArray routes = ScopedNetworkNamespace::ipJson(u"-6 route show table local"_s);
        return std::any_of(routes.cbegin(), routes.cend(), [](const QJsonValue& route) {
            return route.toObject()[u"dst"].toString() == u"fd56:616e:7472:656c::2";
        });
    });
}

} // namespace

TEST_F(TunnelNetworkConfiguratorTest, AppliesRoutesIntoTheTunnelWithLocalSiblingsAndBypassRules)
{
    const auto settings = test::tunnelSettings(true, {u"example.com"_s});
    ASSERT_EQ(apply(settings), std::nullopt);

    EXPECT_EQ(routeDestinations("-4"), kAllIPv4Routes);
    EXPECT_EQ(routeDestinations("-6"), kAllIPv6Routes);
    EXPECT_EQ(globalAddresses(), (QSet<QString> {u"198.18.0.2/32"_s, u"fd56:616e:7472:656c::2/128"_s}));
    EXPECT_EQ(tunnelRuleCount("-4"), 1);
    EXPECT_EQ(tunnelRuleCount("-6"), 1);
    const QJsonArray link = ScopedNetworkNamespace::ipJson(u"link show dev "_s + str(kTun));
    ASSERT_EQ(link.size(), 1);
    EXPECT_TRUE(link.first().toObject()[u"flags"].toArray().contains(u"UP"_s));
    // Nothing of the tunnel lands in the main table (the kernel's own link-local route aside).
    for (const char* family : {"-4", "-6"}) {
        for (const auto& value : ScopedNetworkNamespace::ipJson(str(family) + u" route show table main"_s)) {
            const QJsonObject route = value.toObject();
            if (route[u"protocol"].toString() != u"kernel") {
                EXPECT_NE(route[u"dev"].toString(), str(kTun)) << route[u"dst"].toString().toStdString();
            }
        }
    }

    // The tunnel's own address is routed into it, not answered by the kernel; marked traffic bypasses it.
    for (const char* address : {"198.18.0.1", "8.8.8.53", "fd56:616e:7472:656c::1", "2001:4860:4860::6464"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(deviceFor(str(address), false), str(kTun));
        EXPECT_EQ(deviceFor(str(address), true), u"uplink0");
    }
    // This address is in none of the tunnel's routes, so the lookup in table 19818 finds nothing
    // and even unmarked traffic goes on to the main table.
    EXPECT_EQ(deviceFor(u"192.0.2.1"_s, false), u"uplink0");

    ASSERT_EQ(m_splitDns->applies.size(), 1);
    // The DNS backend is addressed by link index, not by name.
    EXPECT_EQ(m_splitDns->applies[0].linkIndex, static_cast<int>(if_nametoindex(kTun)));
    EXPECT_EQ(m_splitDns->applies[0].settings, *settings.dnsSettings);
}

TEST_F(TunnelNetworkConfiguratorTest, ReapplyingChangesOnlyTheDifference)
{
    ASSERT_EQ(apply(test::tunnelSettings(true, {u"example.com"_s})), std::nullopt);
    ASSERT_TRUE(tunnelAddressSettled());
    const unsigned linkIndex = if_nametoindex(kTun);
    ChangeRecorder recorder;

    // Nothing blocked any more: the bootstrap routes go, the rest stays as it is.
    ASSERT_EQ(apply(test::tunnelSettings(false, {u"placeholder.invalid"_s})), std::nullopt);
    QStringList changes = recorder.take();
    // Sorted because the order in which the routes are removed is not part of what is checked.
    changes.sort();
    EXPECT_EQ(changes,
        (QStringList {u"-2001:4860:4860::64"_s, u"-2001:4860:4860::6464"_s, u"-2001:4860:4860::8844"_s,
            u"-2001:4860:4860::8888"_s, u"-8.8.4.4"_s, u"-8.8.8.53"_s, u"-8.8.8.8"_s}));
    EXPECT_EQ(routeDestinations("-4"), QSet<QString> {u"198.18.0.1"_s});
    EXPECT_EQ(routeDestinations("-6"), QSet<QString> {u"fd56:616e:7472:656c::1"_s});
    EXPECT_EQ(tunnelRuleCount("-4"), 1);
    // An unchanged index shows that the link was kept and not created again.
    EXPECT_EQ(if_nametoindex(kTun), linkIndex);
    // The match domain changed from example.com to placeholder.invalid, so the DNS settings had to
    // be sent a second time.
    EXPECT_EQ(m_splitDns->applies.size(), 2);

    // The same settings again: no request reaches the kernel or the DNS backend.
    ASSERT_EQ(apply(test::tunnelSettings(false, {u"placeholder.invalid"_s})), std::nullopt);
    EXPECT_EQ(recorder.take(), QStringList {});
    EXPECT_EQ(m_splitDns->applies.size(), 2);

    // Blocking again adds back exactly the bootstrap routes.
    ASSERT_EQ(apply(test::tunnelSettings(true, {u"example.com"_s})), std::nullopt);
    changes = recorder.take();
    // Three IPv4 and four IPv6 bootstrap routes. The tunnel addresses and rules were never
    // removed, so they cause no notification.
    EXPECT_EQ(changes.size(), 7);
    EXPECT_TRUE(std::all_of(changes.cbegin(), changes.cend(), [](const QString& c) { return c.startsWith(u'+'); }));
    EXPECT_EQ(routeDestinations("-4"), kAllIPv4Routes);
}

TEST_F(TunnelNetworkConfiguratorTest, TearDownRemovesWhatWasAppliedAndNothingElse)
{
    ASSERT_EQ(apply(test::tunnelSettings(true, {u"example.com"_s})), std::nullopt);
    ASSERT_EQ(test::runTask(m_configurator->tearDown()), std::nullopt);

    EXPECT_TRUE(routeDestinations("-4").isEmpty());
    EXPECT_TRUE(routeDestinations("-6").isEmpty());
    EXPECT_TRUE(globalAddresses().isEmpty());
    EXPECT_EQ(tunnelRuleCount("-4"), 0);
    EXPECT_EQ(tunnelRuleCount("-6"), 0);
    EXPECT_EQ(m_splitDns->reverts, QList<int> {static_cast<int>(if_nametoindex(kTun))});
    // With the rules and routes gone, the lookup ends at the uplink's default route again.
    EXPECT_EQ(deviceFor(u"8.8.8.8"_s, false), u"uplink0");
    EXPECT_EQ(deviceFor(u"2001:4860:4860::8888"_s, false), u"uplink0");

    // A second tear-down has nothing left to do; a later apply starts from scratch.
    EXPECT_EQ(test::runTask(m_configurator->tearDown()), std::nullopt);
    // Still the single revert from the first tear-down.
    EXPECT_EQ(m_splitDns->reverts.size(), 1);
    ASSERT_EQ(apply(test::tunnelSettings(false, {u"placeholder.invalid"_s})), std::nullopt);
    EXPECT_EQ(routeDestinations("-4"), QSet<QString> {u"198.18.0.1"_s});
}

TEST_F(TunnelNetworkConfiguratorTest, MarkedSocketsBypassTheTunnelAndUnmarkedOnesEnterIt)
{
    ASSERT_EQ(apply(test::tunnelSettings(true, {u"example.com"_s})), std::nullopt);

    struct Case
    {
        const char* destination;
        bool marked;
        // The source address shows which way the kernel chose: the tunnel's local address or the
        // uplink's.
        const char* expectedSource;
    };
    const Case cases[] = {
        {"8.8.8.8", false, "198.18.0.2"},
        {"8.8.8.8", true, "10.9.0.1"},
        {"2001:4860:4860::8844", false, "fd56:616e:7472:656c::2"},
        {"2001:4860:4860::8844", true, "2001:db8:9::1"},
    };
    int expectedInTunnel = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.destination) + (c.marked ? " marked" : " unmarked"));
        const QHostAddress destination(str(c.destination));
        const bool v4 = destination.protocol() == QAbstractSocket::IPv4Protocol;
        UniqueFd socket(::socket(v4 ? AF_INET : AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        ASSERT_TRUE(socket);
        if (c.marked) {
            // The mark has to be set before connect, because connect is where the kernel looks up
            // the route and picks the source address.
            ASSERT_EQ(::setsockopt(socket.get(), SOL_SOCKET, SO_MARK, &kMark, sizeof(kMark)), 0);
        }
        sockaddr_storage address {};
        socklen_t length = 0;
        if (v4) {
            auto* in = reinterpret_cast<sockaddr_in*>(&address);
            in->sin_family = AF_INET;
            in->sin_port = htons(53);
            in->sin_addr.s_addr = htonl(destination.toIPv4Address());
            length = sizeof(sockaddr_in);
        } else {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(53);
            const Q_IPV6ADDR bytes = destination.toIPv6Address();
            std::memcpy(&in6->sin6_addr, bytes.c, sizeof(bytes.c));
            length = sizeof(sockaddr_in6);
        }
        // Connecting a UDP socket sends nothing; it fixes the route and source address, which
        // getsockname then reveals. The datagram sent afterwards carries its destination as text,
        // so that it can be recognised when read from the TUN.
        ASSERT_EQ(::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
        sockaddr_storage local {};
        socklen_t localLength = sizeof(local);
        ASSERT_EQ(::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &localLength), 0);
        EXPECT_EQ(QHostAddress(reinterpret_cast<sockaddr*>(&local)), QHostAddress(str(c.expectedSource)));
        ::send(socket.get(), c.destination, std::strlen(c.destination), 0);
        if (!c.marked)
            ++expectedInTunnel;
    }

    // Exactly the unmarked datagrams came out of the TUN, each to its destination.
    QStringList seen;
    std::array<char, 2048> packet {};
    pollfd waitFor {m_tun.get(), POLLIN, 0};
    // Ends when both unmarked datagrams have been seen, or when nothing arrives for two seconds,
    // so a missing one fails the comparison below instead of hanging the test.
    while (seen.size() < expectedInTunnel && ::poll(&waitFor, 1, 2000) > 0) {
        const ssize_t size = ::read(m_tun.get(), packet.data(), packet.size());
        if (size <= 0)
            break;
        // Each read gives one packet that begins with its IP header, whose upper four bits hold
        // the version.
        const bool v4 = (packet[0] >> 4) == 4;
        // The IPv4 header length is counted in 32-bit words: a first byte of 0x45 gives 5 * 4 = 20
        // bytes, plus 8 for UDP, so the text starts at 28. The fixed IPv6 header is 40 bytes, so
        // it starts at 48.
        const size_t headerLength = v4 ? size_t(packet[0] & 0x0f) * 4 + 8 : 40 + 8;
        // The protocol number is at byte 9 of an IPv4 header and at byte 6 of an IPv6 header.
        const int nextHeader = v4 ? packet[9] : packet[6];
        if (nextHeader != IPPROTO_UDP || size_t(size) <= headerLength)
            continue; // router solicitations and the like
        seen.append(QString::fromLatin1(packet.data() + headerLength, size - qsizetype(headerLength)));
    }
    EXPECT_EQ(seen, (QStringList {u"8.8.8.8"_s, u"2001:4860:4860::8844"_s}));
}

TEST_F(TunnelNetworkConfiguratorTest, FailuresAreReportedAndRetriedByTheNextApply)
{
    EXPECT_EQ(apply(test::tunnelSettings(true, {}), u"absent0"_s), u"no link named absent0"_s);

    auto bad = test::tunnelSettings(true, {});
    // A mask with a gap has no prefix length, so these settings are refused before any route is
    // added.
    bad.ipv4Settings->subnetMasks = {u"255.0.255.0"_s};
    EXPECT_TRUE(apply(bad).has_value());
    EXPECT_TRUE(routeDestinations("-4").isEmpty());

    m_splitDns->failure = u"resolver refused"_s;
    EXPECT_EQ(apply(test::tunnelSettings(true, {u"example.com"_s})), u"resolver refused"_s);
    // A DNS failure does not undo the network part: the routes stay in place while the apply
    // reports the error.
    EXPECT_EQ(routeDestinations("-4"), kAllIPv4Routes);

    // The routes are in place; only the DNS settings are sent again.
    m_splitDns->failure.reset();
    ASSERT_TRUE(tunnelAddressSettled());
    ChangeRecorder recorder;
    EXPECT_EQ(apply(test::tunnelSettings(true, {u"example.com"_s})), std::nullopt);
    EXPECT_EQ(recorder.take(), QStringList {});
    // The refused attempt and its retry. The two earlier failures never got as far as the DNS
    // backend.
    EXPECT_EQ(m_splitDns->applies.size(), 2);
}

TEST_F(TunnelNetworkConfiguratorTest, ANewLinkUnderTheSameNameGetsEverythingAfresh)
{
    ASSERT_EQ(apply(test::tunnelSettings(true, {u"example.com"_s})), std::nullopt);
    // The old descriptor is closed before the new link is opened, so that the name is free again.
    m_tun.reset();
    m_tun = test::openTun(kTun);
    ASSERT_TRUE(m_tun);

    // The settings are the same as before, so comparing them alone would find nothing to do; the
    // configurator has to notice that the link behind the name is another one.
    ASSERT_EQ(apply(test::tunnelSettings(true, {u"example.com"_s})), std::nullopt);
    EXPECT_EQ(routeDestinations("-4"), kAllIPv4Routes);
    EXPECT_EQ(routeDestinations("-6"), kAllIPv6Routes);
    EXPECT_EQ(globalAddresses(), (QSet<QString> {u"198.18.0.2/32"_s, u"fd56:616e:7472:656c::2/128"_s}));
    // The DNS settings are sent again although they did not change, this time with the new link's
    // index.
    ASSERT_EQ(m_splitDns->applies.size(), 2);
    EXPECT_EQ(m_splitDns->applies[1].linkIndex, static_cast<int>(if_nametoindex(kTun)));
}
