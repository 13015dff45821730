// The daemon under hostile traffic and crashes, inside a network namespace of the test's own. The attacks
// come from the hostile traffic tool, which the daemon admits as its agent here, as any local user could
// run the installed agent.
#include "core/agent_extension_protocol.h"
#include "core/kit/identifiers.h"
#include "core/tunnel_control_protocol.h"
#include "tests/e2e/daemon_namespace_fixture.h"

#include <QJsonDocument>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace vantrel {
namespace {

using test::kCatalogHost;
using test::kLoggedInUser;
using test::ScopedNetworkNamespace;

const QString kTool = QStringLiteral(VANTREL_HOSTILE_TRAFFIC);
// A local user without privileges, as the attacker on the network is; the attacker on the local service is the
// logged-in user.
constexpr uid_t kNobody = 65534;
const QString kTunnelAddress = u"198.18.0.1"_s;
const QString kTunnelAddressV6 = u"fd56:616e:7472:656c::1"_s;

QString runTool(const QStringList& arguments, const QStringList& prefix = {})
{
    return test::runToEnd(prefix + QStringList {kTool} + arguments);
}

class HostileDaemonTest : public test::LinkedDaemonFixture
{
protected:
    void SetUp() override
    {
        m_agentExecutable = kTool;
        LinkedDaemonFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // Another user's agent reaches the daemon's sockets.
        openFoldersToOtherUsers();
    }

    void startTunnel()
    {
        m_daemonOutput.clear();
        startDaemon();
        ASSERT_TRUE(test::spinUntil([&] { return daemonLogged(u"policy pull blocked=1"_s); }, 30s))
            << daemonOutput() << receivedRequests().toStdString();
    }

    // Packets the daemon has written into its tunnel: what the link received from it.
    static qint64 packetsWrittenByDaemon()
    {
        const QJsonArray links = ScopedNetworkNamespace::ipJson(u"-s link show vantrel0"_s);
        return links.isEmpty() ? -1 : links.first()[u"stats64"_s][u"rx"_s][u"packets"_s].toInteger(-1);
    }

    // The "open <n>" the hold tool printed last.
    static int lastOpen(const QString& output)
    {
        const qsizetype at = output.lastIndexOf(u"open "_s);
        return at < 0 ? -1 : QStringView(output).mid(at + 5).split(u'\n').first().toInt();
    }
};

TEST_F(HostileDaemonTest, SpoofedPacketsFromTheTunnelsOwnAddressesStartNoLoop)
{
    startTunnel();
    // With forwarding on, an answer sent back into the tunnel comes straight in again.
    ScopedNetworkNamespace::run({u"sysctl"_s, u"-qw"_s, u"net.ipv4.ip_forward=1"_s, u"net.ipv6.conf.all.forwarding=1"_s,
        u"net.ipv4.conf.all.rp_filter=2"_s});
    const QString neighbour = u"vt-hostile-%1"_s.arg(::getpid());
    ScopedNetworkNamespace::run({u"ip"_s, u"netns"_s, u"add"_s, neighbour});
    const auto removeNeighbour = qScopeGuard([&] {
        ScopedNetworkNamespace::run({u"ip"_s, u"netns"_s, u"del"_s, neighbour});
    });
    for (const QString& step :
        {u"link add vt-hostile-a type veth peer name vt-hostile-b netns %1"_s,
            u"addr add 10.77.0.1/30 dev vt-hostile-a"_s, u"-6 addr add fd77::1/64 dev vt-hostile-a nodad"_s,
            u"link set vt-hostile-a up"_s, u"-n %1 link set lo up"_s, u"-n %1 addr add 10.77.0.2/30 dev vt-hostile-b"_s,
            u"-n %1 -6 addr add fd77::2/64 dev vt-hostile-b nodad"_s, u"-n %1 link set vt-hostile-b up"_s,
            u"-n %1 route add 198.18.0.0/15 via 10.77.0.1"_s,
            u"-n %1 -6 route add fd56:616e:7472:656c::/64 via fd77::1"_s})
        ScopedNetworkNamespace::run(QStringList {u"ip"_s} + step.arg(neighbour).split(u' '));
    ScopedNetworkNamespace::run({u"sysctl"_s, u"-qw"_s, u"net.ipv4.conf.vt-hostile-a.rp_filter=2"_s});
    const QStringList inNeighbour {u"ip"_s, u"netns"_s, u"exec"_s, neighbour};

    const qint64 before = packetsWrittenByDaemon();
    ASSERT_GE(before, 0);
    constexpr int kEach = 500;
    for (const QString& own : {kTunnelAddress, kTunnelAddressV6}) {
        // Straight into the tunnel from this namespace, and forwarded into it from the neighbour.
        EXPECT_EQ(runTool({u"spoof"_s, own, own, QString::number(kEach)}), u"sent %1"_s.arg(kEach));
        EXPECT_EQ(runTool({u"spoof"_s, own, own, QString::number(kEach)}, inNeighbour), u"sent %1"_s.arg(kEach));
    }
    // An answered query shows the daemon has read everything sent before it.
    EXPECT_EQ(resolve(kCatalogHost), u"NXDOMAIN"_s);
    const qint64 afterAttack = packetsWrittenByDaemon();
    EXPECT_LT(afterAttack - before, 50) << "the daemon answered spoofed packets; " << 4 * kEach << " were sent";

    EXPECT_EQ(resolve(kCatalogHost), u"NXDOMAIN"_s);
    EXPECT_LT(packetsWrittenByDaemon() - afterAttack, 20) << "packets keep bouncing through the tunnel";
}

TEST_F(HostileDaemonTest, MalformedQuestionsAreAnsweredWithTheHeaderAlone)
{
    startTunnel();
    for (const QString& server : {kTunnelAddress, kTunnelAddressV6}) {
        SCOPED_TRACE(server.toStdString());
        EXPECT_EQ(runTool({u"malformed"_s, server}).split(u'\n'),
            (QStringList {u"pointer 12 0"_s, u"long-label 12 0"_s, u"long-name 12 0"_s, u"runs-past 12 0"_s,
                u"well-formed 30 1"_s}));
    }
}

TEST_F(HostileDaemonTest, FloodsOfTheLocalServiceBindOnlyTheirUserAndStayQuietInTheLog)
{
    setLoginState(kLoggedInUser, "active");
    startTunnel();

    // Connections held open, and then ones each holding the most of a frame it may.
    for (const QStringList& flood : {QStringList {u"1100"_s}, QStringList {u"950"_s, u"262143"_s}}) {
        SCOPED_TRACE(flood.join(u' ').toStdString());
        QProcess hold;
        const QStringList command = asUser(kLoggedInUser) + QStringList {kTool, u"hold"_s, agentSocket()} + flood;
        hold.start(command.constFirst(), command.mid(1));
        QString output;
        EXPECT_TRUE(test::spinUntil(
            [&] {
                output += QString::fromUtf8(hold.readAllStandardOutput());
                return output.contains(u"connected"_s) && lastOpen(output) >= 0 && lastOpen(output) <= 16;
            },
            60s))
            << output.right(200).toStdString();

        const QString anotherUser = runTool({u"call"_s, agentSocket(), VantrelAgentExtensionXPC::kStatus});
        EXPECT_TRUE(anotherUser.contains(uR"("data")"_s)) << "another user's agent: " << anotherUser.toStdString();
        const QString tunnelControl = runTool({u"call"_s, tunnelSocket(), TunnelControl::kStatus});
        EXPECT_TRUE(tunnelControl.contains(uR"("id":1)"_s)) << "tunnel control: " << tunnelControl.toStdString();

        hold.closeWriteChannel();
        test::spinUntil([&] { return hold.state() == QProcess::NotRunning; }, 60s);
    }

    // Malformed frames and refused peers are told in a few lines and a count: a copy of the tool is another
    // program, which the daemon refuses.
    EXPECT_EQ(runTool({u"garbage"_s, agentSocket(), u"1000"_s}, asUser(kLoggedInUser)), u"closed 1000"_s);
    const QString otherProgram = path(u"other-program"_s);
    ASSERT_TRUE(QFile::copy(kTool, otherProgram));
    QProcess refused;
    refused.start(otherProgram, {u"connect"_s, tunnelSocket(), u"5000"_s});
    test::spinUntil([&] { return refused.state() == QProcess::NotRunning; }, 120s);
    EXPECT_TRUE(refused.readAllStandardOutput().startsWith("connected "));
    EXPECT_LT(daemonLines(u"ipc client dropped pid="_s), 20);
    EXPECT_GE(daemonLines(u"ipc client refused pid="_s), 1);
    EXPECT_LT(daemonLines(u"ipc client refused pid="_s), 20) << "of some 7,000 refused";
    EXPECT_LT(daemonLines(u"xpc client connected pid="_s), 20);
}

TEST_F(HostileDaemonTest, AFloodOfBootstrapQueriesIsToldInAFewLines)
{
    // The resolver behind the bootstrap addresses never answers, so the relayed queries stay in flight: its
    // way leads to a link where nobody takes the packets.
    for (const QString& step : {u"link add vt-sink-a type veth peer name vt-sink-b"_s, u"link set vt-sink-a up"_s,
             u"link set vt-sink-b up"_s, u"addr add 10.99.0.1/30 dev vt-sink-a"_s,
             u"neigh add 10.99.0.2 lladdr 02:00:00:00:00:01 dev vt-sink-a nud permanent"_s,
             u"route add 8.8.8.8/32 via 10.99.0.2 dev vt-sink-a"_s})
        ScopedNetworkNamespace::run(QStringList {u"ip"_s} + step.split(u' '));
    startTunnel();
    EXPECT_EQ(runTool({u"udp"_s, u"8.8.8.8"_s, u"53"_s, u"50000"_s}, asUser(kNobody)), u"sent 50000"_s);
    // The daemon still answers, so it has read the flood.
    EXPECT_EQ(resolve(kCatalogHost), u"NXDOMAIN"_s);
    EXPECT_GE(daemonLines(u"relay dropped: too many in flight"_s), 1);
    EXPECT_LT(daemonLines(u"relay dropped: too many in flight"_s), 20);
}

TEST_F(HostileDaemonTest, HugeAndEndlessReplyBodiesFailThePullOnly)
{
    startTunnel();
    const qint64 peakBefore = daemonPeakResidentKiB();
    constexpr qint64 kMiB = 1024 * 1024;
    m_service.streamBody(u"/api/ai-vendors"_s, 1024 * kMiB);
    m_service.streamBody(u"/api/device/policies"_s, -1);
    // A reload that comes while the start's pass still runs is taken only after that pass's wait: send it once
    // the pass has applied the pulled list, when the loop sleeps.
    ASSERT_TRUE(test::spinUntil([&] { return daemonLines(u"tunnel settings applied"_s) >= 2; }, 30s)) << daemonOutput();
    const int pulls = daemonLines(u"policy pull blocked="_s);
    EXPECT_TRUE(runTool({u"call"_s, tunnelSocket(), TunnelControl::kSendProviderMessage, u"reload"_s})
                    .contains(uR"("data":"b2s=")"_s))
        << "answered ok";
    ASSERT_TRUE(test::spinUntil([&] { return daemonLines(u"policy pull blocked="_s) > pulls; }, 60s)) << daemonOutput();

    EXPECT_TRUE(daemonLogged(u"policy pull blocked=1"_s)) << "the cached catalog still blocks";
    EXPECT_EQ(resolve(kCatalogHost), u"NXDOMAIN"_s);
    // Under the address sanitizer freed memory stays resident for a while, up to 256 MiB.
    EXPECT_LT(daemonPeakResidentKiB() - peakBefore, 400 * 1024) << "KiB the bodies made the daemon hold";
}

int rulesToTheTunnelTable(const QString& family)
{
    const QString rules = QString::fromUtf8(ScopedNetworkNamespace::run({u"ip"_s, family, u"rule"_s, u"show"_s}));
    return int(rules.count(u"lookup 19818"_s));
}

TEST_F(HostileDaemonTest, KilledRunsLeaveNoRulesAndNoServersBehind)
{
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE(run);
        startTunnel();
        EXPECT_EQ(rulesToTheTunnelTable(u"-4"_s), 1);
        EXPECT_EQ(rulesToTheTunnelTable(u"-6"_s), 1);
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    QFile servers(path(u"run/dnsmasq-servers.conf"_s));
    ASSERT_TRUE(servers.open(QIODevice::ReadOnly));
    EXPECT_TRUE(servers.readAll().contains("server=/")) << "a killed run leaves its servers";
    servers.close();

    // Started without a tunnel to run, the daemon still clears what the killed run left.
    QFile::remove(path(u"state/vpn-configuration.json"_s));
    m_daemonOutput.clear();
    startDaemon();
    ASSERT_TRUE(test::spinUntil([&] { return daemonLogged(u"daemon ready"_s); }, 30s)) << daemonOutput();
    ASSERT_TRUE(servers.open(QIODevice::ReadOnly));
    EXPECT_EQ(servers.readAll(), QByteArray());
    EXPECT_EQ(resolve(kCatalogHost), u"REFUSED"_s) << "the stub resolver no longer sends it anywhere";
    EXPECT_EQ(rulesToTheTunnelTable(u"-4"_s), 0);
    EXPECT_EQ(rulesToTheTunnelTable(u"-6"_s), 0);
}

TEST_F(HostileDaemonTest, StaleTemporariesOfAKilledRunGoAtStart)
{
    const QString suite = u"state/"_s + QLatin1String(ids::kAppGroup);
    ASSERT_TRUE(QDir().mkpath(path(suite)));
    const QStringList stale {u"state/Vantrel/.device-session.json.0123456789abcdef"_s,
        suite + u"/.vendorsJSON.fedcba9876543210"_s, suite + u"/.policiesJSON.00000000000000ff"_s,
        u"state/.vpn-configuration.json.1111111111111111"_s};
    const QStringList others {suite + u"/.keep"_s, u"state/Vantrel/notes.0123456789abcdef"_s};
    for (const QString& file : stale + others)
        ASSERT_TRUE(test::writeFile(path(file), "{}", QFile::ReadOwner | QFile::WriteOwner)) << file.toStdString();

    startDaemon();
    ASSERT_TRUE(test::spinUntil([&] { return daemonLogged(u"daemon ready"_s); }, 30s)) << daemonOutput();
    for (const QString& file : stale)
        EXPECT_FALSE(QFile::exists(path(file))) << file.toStdString();
    for (const QString& file : others)
        EXPECT_TRUE(QFile::exists(path(file))) << file.toStdString();
}

} // namespace
} // namespace vantrel
