/*
 * Checks how DNS settings become dnsmasq server lines: first as text, then as a file on disk, and
 * last through a running dnsmasq. For the last part the fixture enters a network namespace and
 * reads the far end of a TUN device itself, so a query that dnsmasq forwards into the tunnel shows
 * up there as a raw IP packet. The namespace has to be entered first, because the TUN, dnsmasq and
 * the client socket must all be created inside it.
 */
#include "platform/dns_settings/dnsmasq_split_dns.h"
#include "platform/dns_settings/fake_split_dns.h"
#include "platform/tunnel_network/netlink_tunnel_network_configurator.h"
#include "tests/platform/tunnel_network/tunnel_settings_fixture.h"
#include "tests/support/network_namespace.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

using namespace vantrel;
using namespace Qt::StringLiterals;

TEST(DnsmasqServersText, OneLinePerDomainAndServerWithInvalidDomainsDropped)
{
    // The second domain carries a line break and a whole server line of its own, and nothing of it
    // may reach the text. The other two domains times two servers give four lines, grouped by
    // domain, with the long IPv6 form shortened to fd56:616e:7472:656c::1.
    const DNSSettings settings {{u"198.18.0.1"_s, u"fd56:616e:7472:656c:0:0:0:1"_s},
        {u"chat.example.com"_s, u"evil.com\nserver=/#/6.6.6.6"_s, u"A.example"_s}, true};
    const auto text = dnsmasqServersText(settings);
    ASSERT_TRUE(std::holds_alternative<QByteArray>(text));
    EXPECT_EQ(std::get<QByteArray>(text),
        "server=/chat.example.com/198.18.0.1\n"
        "server=/chat.example.com/fd56:616e:7472:656c::1\n"
        "server=/A.example/198.18.0.1\n"
        "server=/A.example/fd56:616e:7472:656c::1\n");

    // No match domains is a valid state and gives an empty text, not the QString that reports an
    // error.
    EXPECT_EQ(std::get<QByteArray>(dnsmasqServersText({{u"198.18.0.1"_s}, {}, true})), QByteArray());
    // A bad server fails the whole conversion, whereas a bad domain is only left out.
    const auto bad = dnsmasqServersText({{u"198.18.0.1\nserver=6.6.6.6"_s}, {u"a.example"_s}, true});
    EXPECT_TRUE(std::holds_alternative<QString>(bad));
}

TEST(DnsmasqSplitDns, WritesTheFileButRefusesToSignalAnUntrustedPid)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString pidFile = folder.filePath(u"dnsmasq.pid"_s);
    DnsmasqSplitDns dns({folder.filePath(u"servers"_s), pidFile});

    // No pid file, then one naming a process that is not dnsmasq (this test).
    EXPECT_TRUE(test::runTask(dns.apply(1, {{u"198.18.0.1"_s}, {u"a.example"_s}, true})).has_value());
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The test's own pid names a live process, so the refusal has to come from what that process
    // is and not from its absence.
    file.write(QByteArray::number(QCoreApplication::applicationPid()));
    file.close();
    const auto error = test::runTask(dns.apply(1, {{u"198.18.0.1"_s}, {u"a.example"_s}, true}));
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains(u"not dnsmasq"_s) || error->contains(u"untrusted"_s)) << error->toStdString();

    // The error concerns the signal only: the servers file is written all the same.
    QFile servers(folder.filePath(u"servers"_s));
    ASSERT_TRUE(servers.open(QIODevice::ReadOnly));
    EXPECT_EQ(servers.readAll(), "server=/a.example/198.18.0.1\n");
}

namespace {

constexpr char kTun[] = "vtun0";

QByteArray dnsQuery(quint16 id, const QString& name)
{
    QByteArray query;
    // The length 10 is passed because the literal holds zero bytes, at which an append without it
    // would stop.
    query.append(char(id >> 8)).append(char(id & 0xff)).append("\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    for (const QString& label : name.split(u'.'))
        query.append(char(label.size())).append(label.toLatin1());
    // The first zero byte ends the name; type A and class IN follow, two bytes each.
    query.append("\x00\x00\x01\x00\x01", 5);
    return query;
}

// The question name of a DNS query in a UDP datagram to port 53 read from the TUN; empty for anything else.
QString questionName(const char* packet, qsizetype size)
{
    if (size < 1)
        return {};
    // The tunnel has servers of both families, so either IP version may arrive. IPv4 gives its
    // header length in 32-bit words in the low half of the first byte, for example 5 for 20 bytes;
    // the IPv6 header is taken as a fixed 40.
    const bool v4 = (quint8(packet[0]) >> 4) == 4;
    const qsizetype ipHeader = v4 ? (packet[0] & 0x0f) * 4 : 40;
    const int protocol = v4 ? packet[9] : packet[6];
    // The 8 bytes of UDP header and 12 of DNS header must be present before the port and the name
    // are read.
    if (protocol != IPPROTO_UDP || size < ipHeader + 8 + 12)
        return {};
    const auto* udp = reinterpret_cast<const quint8*>(packet + ipHeader);
    if (((udp[2] << 8) | udp[3]) != 53)
        return {};
    QStringList labels;
    // Each length byte leads to the next one: in 3 foo 4 test the position moves on by 4, then by
    // 5, and lands on the zero byte that ends the name.
    for (qsizetype at = ipHeader + 8 + 12; at < size && packet[at] != 0; at += packet[at] + 1) {
        // A label that claims to run past the end of the packet makes the whole packet count as no
        // match.
        if (at + 1 + packet[at] > size)
            return {};
        labels.append(QString::fromLatin1(packet + at + 1, packet[at]));
    }
    return labels.join(u'.');
}

class DnsmasqForwardingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VANTREL_REQUIRE_ROOT("runs dnsmasq in a network namespace");
        const QString dnsmasq = QStandardPaths::findExecutable(u"dnsmasq"_s, {u"/usr/sbin"_s, u"/sbin"_s});
        ASSERT_FALSE(dnsmasq.isEmpty()) << "dnsmasq is not installed";
        ASSERT_TRUE(m_folder.isValid());
        m_namespace = std::make_unique<test::ScopedNetworkNamespace>();
        ASSERT_TRUE(m_namespace->entered()) << m_namespace->error().toStdString();
        m_tun = test::openTun(kTun);
        ASSERT_TRUE(m_tun);

        const QString servers = m_folder.filePath(u"servers.conf"_s);
        const QString pidFile = m_folder.filePath(u"dnsmasq.pid"_s);
        QFile(servers).open(QIODevice::WriteOnly);
        // dnsmasq reads no configuration, resolv.conf or hosts file here, so the servers file is
        // its one source of upstream servers. In the foreground it stays the direct child of
        // QProcess, which lets TearDown kill it. Without a cache, no name can be answered from an
        // earlier reply.
        m_dnsmasq.start(dnsmasq,
            {u"--keep-in-foreground"_s, u"--conf-file=/dev/null"_s, u"--no-resolv"_s, u"--no-hosts"_s,
                u"--listen-address=127.0.0.1"_s, u"--bind-interfaces"_s, u"--cache-size=0"_s, u"--user=root"_s,
                u"--group=root"_s, u"--servers-file="_s + servers, u"--pid-file="_s + pidFile});
        ASSERT_TRUE(m_dnsmasq.waitForStarted());
        // The backend finds dnsmasq through this pid file. The file can exist before the number is
        // in it, hence the wait for content.
        ASSERT_TRUE(test::spinUntil([&] {
            QFile file(pidFile);
            return file.open(QIODevice::ReadOnly) && !file.readAll().trimmed().isEmpty();
        })) << m_dnsmasq.readAllStandardError().toStdString();

        m_configurator = std::make_unique<NetlinkTunnelNetworkConfigurator>(
            TunnelRoutingOptions {}, std::make_unique<DnsmasqSplitDns>(DnsmasqSplitDns::Options {servers, pidFile}));
        m_client = UniqueFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in resolver {};
        resolver.sin_family = AF_INET;
        resolver.sin_port = htons(53);
        resolver.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(m_client.get(), reinterpret_cast<sockaddr*>(&resolver), sizeof(resolver)), 0);
    }

    // Also runs when SetUp stopped early, with some members still unset. The namespace goes last
    // because the others were made inside it.
    void TearDown() override
    {
        m_dnsmasq.kill();
        m_dnsmasq.waitForFinished();
        m_configurator.reset();
        m_client.reset();
        m_tun.reset();
        m_namespace.reset();
    }

    // Asks dnsmasq for `name` and answers whether the query came out of the tunnel.
    bool reachesTunnel(const QString& name)
    {
        const QByteArray query = dnsQuery(++m_id, name);
        ::send(m_client.get(), query.constData(), size_t(query.size()), 0);
        std::array<char, 2048> packet {};
        pollfd waitFor {m_tun.get(), POLLIN, 0};
        // Other packets can be waiting too, such as queries from an earlier attempt, so reading
        // goes on until the name matches. A full second without any packet counts as not
        // forwarded.
        while (::poll(&waitFor, 1, 1000) > 0) {
            const ssize_t size = ::read(m_tun.get(), packet.data(), packet.size());
            if (size > 0 && questionName(packet.data(), size) == name)
                return true;
        }
        return false;
    }

    QTemporaryDir m_folder;
    std::unique_ptr<test::ScopedNetworkNamespace> m_namespace;
    UniqueFd m_tun;
    UniqueFd m_client;
    QProcess m_dnsmasq;
    std::unique_ptr<NetlinkTunnelNetworkConfigurator> m_configurator;
    quint16 m_id = 0;
};

} // namespace

TEST_F(DnsmasqForwardingTest, OnlyMatchDomainsAreForwardedIntoTheTunnelAndChangesTakeEffect)
{
    ASSERT_EQ(test::runTask(m_configurator->applySettings(kTun, test::tunnelSettings(true, {u"chat.example.com"_s}))),
        std::nullopt);
    // dnsmasq takes up the new file in its own time, so this check is repeated. Only once it has
    // passed does the single negative check below mean anything. The extra label "api" shows that
    // a match domain covers the names under it.
    EXPECT_TRUE(test::spinUntil([&] { return reachesTunnel(u"api.chat.example.com"_s); }, std::chrono::seconds(10)));
    EXPECT_FALSE(reachesTunnel(u"other.example.net"_s));

    // The new list replaces the old one once dnsmasq has re-read it.
    ASSERT_EQ(
        test::runTask(m_configurator->applySettings(kTun, test::tunnelSettings(true, {u"foo.test"_s}))), std::nullopt);
    EXPECT_TRUE(test::spinUntil([&] { return reachesTunnel(u"www.foo.test"_s); }, std::chrono::seconds(10)));
    EXPECT_FALSE(reachesTunnel(u"api.chat.example.com"_s));

    // Tearing down leaves the servers file in place but empty, so no match domain is forwarded
    // after the next read.
    ASSERT_EQ(test::runTask(m_configurator->tearDown()), std::nullopt);
    QFile servers(m_folder.filePath(u"servers.conf"_s));
    ASSERT_TRUE(servers.open(QIODevice::ReadOnly));
    EXPECT_EQ(servers.readAll(), QByteArray());
}
