// The answering path behind a real TUN link, in network namespaces that the test creates and removes:
// "client" holds the TUN link, the routes and the test's queries; "resolver" stands in for the public
// resolver's bootstrap address 8.8.8.8, reached over a veth pair by the relay's marked sockets only.
#include "core/kit/build_settings.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

namespace vantrel {
namespace {

const QString kClient = QStringLiteral("vt-dns-client-%1").arg(::getpid());
const QString kResolver = QStringLiteral("vt-dns-resolver-%1").arg(::getpid());
const QString kMark = QStringLiteral("0x%1").arg(build::kDNSRelaySocketMark, 0, 16);

struct Run
{
    int exitCode = -1;
    QString output;
};

Run run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromLocal8Bit(process.readAll())};
}

Run inClient(const QStringList& command)
{
    return run(QStringLiteral("ip"), QStringList {QStringLiteral("netns"), QStringLiteral("exec"), kClient} + command);
}

Run dig(const QStringList& arguments)
{
    return inClient(
        QStringList {QStringLiteral("dig"), QStringLiteral("+time=2"), QStringLiteral("+tries=1")} + arguments);
}

class TunnelNamespaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const bool required = qEnvironmentVariable("VANTREL_TESTS_REQUIRE_ROOT") == QLatin1String("1");
        QString missing;
        if (::geteuid() != 0)
            missing = QStringLiteral("root");
        for (const char* tool : {"ip", "dig", "dnsmasq"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()
                && QStandardPaths::findExecutable(QString::fromLatin1(tool), {QStringLiteral("/usr/sbin")}).isEmpty())
                missing = QString::fromLatin1(tool);
        }
        if (!missing.isEmpty()) {
            if (required)
                FAIL() << "the namespace test needs " << missing.toStdString();
            GTEST_SKIP() << "the namespace test needs " << missing.toStdString();
        }
        m_created = true;
        const QString tun = QStringLiteral("vt0");
        const QList<QStringList> steps = {
            {"netns", "add", kClient},
            {"netns", "add", kResolver},
            {"-n", kClient, "link", "set", "lo", "up"},
            {"-n", kResolver, "link", "set", "lo", "up"},
            {"-n", kClient, "tuntap", "add", "dev", tun, "mode", "tun"},
            {"-n", kClient, "addr", "add", "198.18.0.2/32", "dev", tun},
            {"-n", kClient, "-6", "addr", "add", "fd56:616e:7472:656c::2/128", "dev", tun, "nodad"},
            {"-n", kClient, "link", "set", tun, "up"},
            // The DNS addresses are routed into the TUN, never made local.
            {"-n", kClient, "route", "add", "198.18.0.1/32", "dev", tun},
            {"-n", kClient, "-6", "route", "add", "fd56:616e:7472:656c::1/128", "dev", tun},
            {"-n", kClient, "-6", "route", "add", "2001:4860:4860::8888/128", "dev", tun},
            {"link", "add", "vt-dns-c", "netns", kClient, "type", "veth", "peer", "name", "vt-dns-r", "netns",
                kResolver},
            {"-n", kClient, "addr", "add", "10.200.0.1/30", "dev", "vt-dns-c"},
            {"-n", kResolver, "addr", "add", "10.200.0.2/30", "dev", "vt-dns-r"},
            {"-n", kClient, "link", "set", "vt-dns-c", "up"},
            {"-n", kResolver, "link", "set", "vt-dns-r", "up"},
            {"-n", kResolver, "addr", "add", "8.8.8.8/32", "dev", "lo"},
            // Unmarked traffic to the bootstrap addresses goes into the TUN; the relay's marked sockets
            // take the main table to the resolver.
            {"-n", kClient, "route", "add", "8.8.8.8/32", "via", "10.200.0.2"},
            {"-n", kClient, "route", "add", "8.8.8.8/32", "dev", tun, "table", "100"},
            {"-n", kClient, "route", "add", "8.8.4.4/32", "dev", tun, "table", "100"},
            {"-n", kClient, "rule", "add", "not", "fwmark", kMark, "table", "100", "priority", "100"},
        };
        for (const auto& step : steps) {
            const auto result = run(QStringLiteral("ip"), step);
            ASSERT_EQ(result.exitCode, 0)
                << "ip " << step.join(' ').toStdString() << ": " << result.output.toStdString();
        }
        ASSERT_EQ(
            inClient({"sysctl", "-qw", "net.ipv4.conf.all.rp_filter=0", "net.ipv4.conf.vt0.rp_filter=0"}).exitCode, 0);

        m_resolver.setProcessChannelMode(QProcess::MergedChannels);
        m_resolver.start(QStringLiteral("ip"),
            {"netns", "exec", kResolver, "dnsmasq", "--keep-in-foreground", "--no-resolv", "--no-hosts",
                "--conf-file=/dev/null", "--bind-interfaces", "--listen-address=8.8.8.8",
                "--address=/relayed.test/192.0.2.7", "--pid-file="});
        ASSERT_TRUE(m_resolver.waitForStarted());

        m_server.start(
            QStringLiteral("ip"), {"netns", "exec", kClient, QStringLiteral(VANTREL_TUNNEL_HARNESS), "serve", tun});
        ASSERT_TRUE(m_server.waitForReadyRead(20000)) << m_server.readAllStandardError().toStdString();
        ASSERT_EQ(m_server.readLine().trimmed(), "ready");
    }

    void TearDown() override
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.closeWriteChannel();
            if (!m_server.waitForFinished(10000))
                m_server.kill();
            m_server.waitForFinished();
            EXPECT_EQ(m_server.exitCode(), 0) << m_server.readAllStandardError().toStdString();
        }
        if (m_resolver.state() != QProcess::NotRunning) {
            m_resolver.terminate();
            if (!m_resolver.waitForFinished(5000))
                m_resolver.kill();
            m_resolver.waitForFinished();
        }
        if (m_created) {
            run(QStringLiteral("ip"), {"netns", "del", kClient});
            run(QStringLiteral("ip"), {"netns", "del", kResolver});
        }
    }

    bool m_created = false;
    QProcess m_resolver;
    QProcess m_server;
};

TEST_F(TunnelNamespaceTest, AnswersResetsRelaysAndDrops)
{
    // NXDOMAIN over both families: the client's kernel checks the IP and UDP checksums, so a bad one
    // would show as a time-out.
    for (const char* server : {"@198.18.0.1", "@fd56:616e:7472:656c::1"}) {
        SCOPED_TRACE(server);
        const auto answer = dig({server, "chat.blocked.example", "A"});
        EXPECT_EQ(answer.exitCode, 0) << answer.output.toStdString();
        EXPECT_TRUE(answer.output.contains("status: NXDOMAIN")) << answer.output.toStdString();
        EXPECT_TRUE(answer.output.contains("QUERY: 1, ANSWER: 0")) << answer.output.toStdString();
    }

    // TCP to a bootstrap address is refused at once.
    for (const char* server : {"@8.8.4.4", "@2001:4860:4860::8888"}) {
        SCOPED_TRACE(server);
        const auto refused = dig({"+tcp", "-p", "443", server, "x.test"});
        EXPECT_TRUE(refused.output.contains("connection refused")) << refused.output.toStdString();
    }

    // Plain DNS to a bootstrap address reaches the resolver and comes back from its address and port 53.
    const auto relayed = dig({"@8.8.8.8", "relayed.test", "A"});
    EXPECT_EQ(relayed.exitCode, 0) << relayed.output.toStdString();
    EXPECT_TRUE(relayed.output.contains("status: NOERROR")) << relayed.output.toStdString();
    EXPECT_TRUE(relayed.output.contains("192.0.2.7")) << relayed.output.toStdString();
    EXPECT_TRUE(relayed.output.contains("SERVER: 8.8.8.8#53(8.8.8.8)")) << relayed.output.toStdString();

    // Other ports and ICMP to a bootstrap address get nothing.
    const auto otherPort = dig({"-p", "853", "@8.8.8.8", "relayed.test", "A"});
    EXPECT_NE(otherPort.exitCode, 0);
    EXPECT_FALSE(otherPort.output.contains("status:")) << otherPort.output.toStdString();
    const auto ping = inClient({QStringLiteral(VANTREL_TUNNEL_HARNESS), "icmp", "8.8.4.4"});
    EXPECT_EQ(ping.output.trimmed(), QStringLiteral("silent")) << ping.output.toStdString();

    // Still answering after what it dropped.
    EXPECT_TRUE(dig({"@198.18.0.1", "again.blocked.example"}).output.contains("status: NXDOMAIN"));
}

// The packet path has a thread of its own: queries are answered while the main thread does something else.
TEST_F(TunnelNamespaceTest, AnswersWhileTheMainThreadIsBusy)
{
    m_server.write("s");
    ASSERT_TRUE(m_server.waitForReadyRead(20000));
    ASSERT_EQ(m_server.readLine().trimmed(), "stalled");
    const auto answer = dig({"@198.18.0.1", "busy.blocked.example", "A"});
    EXPECT_TRUE(answer.output.contains("status: NXDOMAIN")) << answer.output.toStdString();
    m_server.write("g");
    ASSERT_TRUE(m_server.waitForBytesWritten(5000));
    EXPECT_TRUE(dig({"@198.18.0.1", "after.blocked.example"}).output.contains("status: NXDOMAIN"));
}

} // namespace
} // namespace vantrel
