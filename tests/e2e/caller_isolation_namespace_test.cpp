// What one local account can do to the rest of the daemon, inside a network namespace of the test's own: a
// caller that is costly to check neither slows the tunnel's answers nor the end of a grant, only users with a
// login session (and root) are served, each user spends only its own share of the waits, and what callers make
// the daemon log is told in a few lines. The hostile traffic tool stands in for the installed agent, as any
// user with a session could run that under a preload.
#include "agent/session/ipc_tunnel_provider_session.h"
#include "agent/session/tunnel_manager.h"
#include "core/agent_extension_protocol.h"
#include "core/kit/rfc3339.h"
#include "tests/e2e/daemon_namespace_fixture.h"
#include "tests/support/qt_printers.h"
#include "tools/soak/counting_tunnel_provider_session.h"

#include <QElapsedTimer>
#include <QSettings>

#include <gtest/gtest.h>

#include <unistd.h>

#include <iostream>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace vantrel {
namespace {

using test::kCatalogHost;
using test::runToEnd;
using test::spinUntil;

const QString kTool = QStringLiteral(VANTREL_HOSTILE_TRAFFIC);
// A second catalog host, still blocked while the first one is granted.
const QString kBlockedHost = u"blocked.example"_s;
constexpr uid_t kSeatUser = test::kLoggedInUser;
constexpr uid_t kOtherSeatUser = 4712;
constexpr uid_t kNobody = 65534;

QJsonObject grantUntil(const QString& host, const QDateTime& expiry)
{
    return QJsonObject {{u"id"_s, u"grant"_s}, {u"type"_s, u"access-gate"_s}, {u"effect"_s, u"allow"_s},
        {u"pattern"_s, host}, {u"expiresAt"_s, rfc3339::format(expiry)}, {u"managedUserIds"_s, QJsonArray()}};
}

class CallerIsolationTest : public test::LinkedDaemonFixture
{
protected:
    void SetUp() override
    {
        m_agentExecutable = kTool;
        LinkedDaemonFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        openFoldersToOtherUsers();
        QJsonArray vendors = m_service.state().vendors;
        vendors.append(QJsonObject {{u"id"_s, u"other"_s}, {u"name"_s, u"Other"_s}, {u"mainDomain"_s, kBlockedHost},
            {u"hosts"_s, QJsonArray {kBlockedHost}}, {u"logoUrl"_s, QString()}});
        m_service.state().vendors = vendors;
    }

    void TearDown() override
    {
        for (QProcess* process : {&m_attack, &m_flood}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        }
        DaemonNamespaceFixture::TearDown();
    }

    void startTunnel()
    {
        startDaemon();
        ASSERT_TRUE(spinUntil([&] { return daemonLogged(u"policy pull blocked=2 linked=true"_s); }, 30s))
            << daemonOutput() << receivedRequests().toStdString();
        ASSERT_TRUE(resolvesTo(kBlockedHost, u"NXDOMAIN"_s, 10s)) << daemonOutput();
    }

    // The tool's output, run as `uid` (root when none).
    static QString runTool(const QStringList& arguments, std::optional<uid_t> uid = std::nullopt)
    {
        return runToEnd(asUser(uid) + QStringList {kTool} + arguments);
    }

    static void startTool(QProcess& process, const QStringList& arguments, std::optional<uid_t> uid)
    {
        const QStringList command = asUser(uid) + QStringList {kTool} + arguments;
        process.start(command.constFirst(), command.mid(1));
        ASSERT_TRUE(process.waitForStarted());
    }

    QProcess m_attack;
    QProcess m_flood;
};

// Two rounds of 16 requests at a time, over and over, from a process holding 20,000 descriptors of a file 2,000
// folders deep, while blocked names are asked for and a grant runs out.
TEST_F(CallerIsolationTest, APeerCostlyToCheckDelaysNeitherAnswersNorTheEndOfAGrant)
{
    setLoginState(kSeatUser, "active");
    startTunnel();
    // In whole seconds, as the service writes it.
    const QDateTime expiry
        = QDateTime::fromSecsSinceEpoch(QDateTime::currentDateTimeUtc().toSecsSinceEpoch() + 25, Qt::UTC);
    m_service.state().policies = QJsonArray {grantUntil(kCatalogHost, expiry)};
    EXPECT_TRUE(runTool({u"call"_s, tunnelSocket(), TunnelControl::kSendProviderMessage, u"reload"_s})
                    .contains(uR"("data":"b2s=")"_s));
    ASSERT_TRUE(resolvesTo(kCatalogHost, u"REFUSED"_s, 15s)) << "the granted host leaves the tunnel";

    const QString hoard = path(u"hoard"_s);
    ASSERT_TRUE(QDir().mkpath(hoard));
    ASSERT_EQ(::chown(QFile::encodeName(hoard).constData(), kSeatUser, kSeatUser), 0);
    const QString rounds = uR"(while :; do "$0" pipeline "$1" "$2" - 32 20000 "$3" 2000; done)"_s;
    const QStringList attack = asUser(kSeatUser)
        + QStringList {u"sh"_s, u"-c"_s, rounds, kTool, agentSocket(), VantrelAgentExtensionXPC::kStatus, hoard};
    m_attack.start(attack.constFirst(), attack.mid(1));
    ASSERT_TRUE(spinUntil([&] { return daemonLogged(u"xpc client connected pid="_s); }, 60s))
        << m_attack.readAll().toStdString() << daemonOutput();

    // Until the grant ends, the blocked host is asked for with the usual client time-out, one query at a time.
    int asked = 0;
    int answered = 0;
    while (QDateTime::currentDateTimeUtc() < expiry.addSecs(-3)) {
        ++asked;
        answered += resolve(kBlockedHost, 5) == u"NXDOMAIN"_s ? 1 : 0;
    }
    const QString status = runTool({u"call"_s, tunnelSocket(), TunnelControl::kStatus});
    EXPECT_TRUE(resolvesTo(kCatalogHost, u"NXDOMAIN"_s, 30s)) << "the grant ends";
    const qint64 lateMs = expiry.msecsTo(QDateTime::currentDateTimeUtc());
    m_attack.kill();
    m_attack.waitForFinished();
    const QString attackOutput = QString::fromUtf8(m_attack.readAllStandardOutput());

    std::cout << "blocked lookups answered: " << answered << " of " << asked << "; grant ended " << lateMs
              << " ms after its expiry (the lookup polls about every second); rounds of the attack:\n"
              << attackOutput.right(400).toStdString() << std::endl;
    EXPECT_GT(asked, 0);
    EXPECT_EQ(answered, asked) << daemonOutput();
    EXPECT_TRUE(status.contains(uR"("text":"connected")"_s)) << "another user's status call: " << status.toStdString();
}

TEST_F(CallerIsolationTest, OnlyUsersWithALoginSessionAndRootAreServed)
{
    setLoginState(kSeatUser, "active");
    setLoginState(kOtherSeatUser, "online");
    setLoginState(4713, "lingering");
    setLoginState(4714, "closing");
    startTunnel();

    struct Case
    {
        const char* name;
        std::optional<uid_t> uid;
        bool served;
    };
    const Case cases[] = {
        {"root", std::nullopt, true},
        {"a user at the screen", kSeatUser, true},
        {"a user logged in elsewhere or in the background", kOtherSeatUser, true},
        {"a user whose services linger without a session", 4713, false},
        {"a user who logged out, processes left behind", 4714, false},
        {"a system account", kNobody, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& socket : {agentSocket(), tunnelSocket()}) {
            const QString method = socket == agentSocket() ? VantrelAgentExtensionXPC::kStatus : TunnelControl::kStatus;
            const QString reply = runTool({u"call"_s, socket, method}, c.uid);
            EXPECT_EQ(reply.contains(uR"("id":1)"_s), c.served) << reply.toStdString();
        }
    }
    EXPECT_TRUE(daemonLogged(u"reason=the user has no login session"_s)) << daemonOutput();

    // A user who logs out is no longer served.
    setLoginState(kSeatUser, nullptr);
    EXPECT_EQ(runTool({u"call"_s, tunnelSocket(), TunnelControl::kStatus}, kSeatUser), u"no reply"_s);
}

TEST_F(CallerIsolationTest, OneUserFillingItsWaitsLeavesAnotherUsersWatchWaiting)
{
    setLoginState(kSeatUser, "active");
    setLoginState(kOtherSeatUser, "active");
    startTunnel();

    // Five connections of sixteen waits each: more than every place the daemon had for all users together, and
    // within the user's rate of calls.
    startTool(m_flood, {u"waits"_s, tunnelSocket(), u"5"_s, u"connected"_s}, kSeatUser);
    const auto answeredAtOnce = [&] {
        const QString output = QString::fromUtf8(m_flood.peek(1 << 20));
        const qsizetype at = output.lastIndexOf(u"answered "_s);
        return at < 0 ? -1 : QStringView(output).mid(at + 9).split(u'\n').first().toInt();
    };
    // Some are answered at once: the places they wanted are all taken.
    ASSERT_TRUE(spinUntil([&] { return answeredAtOnce() >= 16; }, 60s)) << answeredAtOnce();

    // Another user's watch waits for the change, and learns of it.
    QProcess watch;
    startTool(watch, {u"call"_s, tunnelSocket(), TunnelControl::kStatusChange, u"text:connected"_s}, kOtherSeatUser);
    spinUntil([] { return false; }, 2s);
    EXPECT_EQ(watch.state(), QProcess::Running) << "answered at once: " << watch.readAll().toStdString();
    EXPECT_TRUE(runTool({u"call"_s, tunnelSocket(), TunnelControl::kStopTunnel}).contains(uR"("bool":true)"_s));
    ASSERT_TRUE(spinUntil([&] { return watch.state() == QProcess::NotRunning; }, 40s));
    const QString reply = QString::fromUtf8(watch.readAllStandardOutput());
    EXPECT_TRUE(reply.contains(uR"("text":"disconnect)"_s)) << reply.toStdString();
}

TEST_F(CallerIsolationTest, LinesThatCallersCauseAreToldInAFewLines)
{
    setLoginState(kSeatUser, "active");
    startTunnel();
    const auto pulls = [&] { return int(receivedRequests().count(u"GET /api/device/policies"_s)); };
    const int pullsBefore = pulls();

    struct Flood
    {
        QString socket;
        QString method;
        QString argument;
        QString line;
    };
    const Flood floods[] = {
        {tunnelSocket(), TunnelControl::kSendProviderMessage, u"data:hello"_s, u"app message ignored"_s},
        {tunnelSocket(), TunnelControl::kSendProviderMessage, u"data:reload"_s, u"app message: pull policy now"_s},
        {tunnelSocket(), TunnelControl::kStopTunnel, u"-"_s, u"xpc stopTunnel not authorized"_s},
        {agentSocket(), VantrelAgentExtensionXPC::kAdoptSession, u"data:{}"_s, u"xpc adopt: invalid"_s},
        {agentSocket(), VantrelAgentExtensionXPC::kEnrollManaged, u"data:{}"_s, u"xpc enroll: failed"_s},
    };
    QElapsedTimer flooding;
    flooding.start();
    for (const Flood& flood : floods) {
        SCOPED_TRACE(flood.line.toStdString());
        const QString result
            = runTool({u"pipeline"_s, flood.socket, flood.method, flood.argument, u"2000"_s}, kSeatUser);
        const int lines = daemonLines(flood.line);
        std::cout << flood.line.toStdString() << ": " << result.toStdString() << "; " << lines << " lines" << std::endl;
        EXPECT_LT(lines, 20);
    }
    const int pullsSent = pulls() - pullsBefore;
    std::cout << "policy pulls sent to the service: " << pullsSent << " in " << flooding.elapsed() << " ms" << std::endl;
    // One at the first ask, then one per spacing (the daemon's 5 s) while asks keep coming.
    EXPECT_LE(pullsSent, 2 + flooding.elapsed() / qint64(5'000));
    EXPECT_LT(daemonLines(u"authorization check failed"_s), 20);
    EXPECT_EQ(resolve(kBlockedHost), u"NXDOMAIN"_s) << "protection stays on";
}

// The agent's tunnel manager whose status-change waits are answered at once, because its own user holds every
// place already: it backs off instead of asking again at once.
class AgentStatusWatchTest : public test::LinkedDaemonFixture
{ };

TEST_F(AgentStatusWatchTest, AnAgentAnsweredAtOnceAsksAgainOnlyAfterABackOff)
{
    startDaemon();
    ASSERT_TRUE(spinUntil([&] { return daemonLogged(u"policy pull blocked=1 linked=true"_s); }, 30s)) << daemonOutput();

    // Four connections of sixteen waits each, made by this user.
    const QString socketPath = path(u"run/"_s) + ids::machServiceName() + u".tunnel.sock"_s;
    std::vector<std::unique_ptr<QLocalSocket>> holders;
    for (int connection = 0; connection < 4; ++connection) {
        auto socket = std::make_unique<QLocalSocket>();
        socket->connectToServer(socketPath);
        ASSERT_TRUE(socket->waitForConnected(5000));
        for (quint64 id = 1; id <= 16; ++id)
            socket->write(encodeFrame(IpcRequestFrame {id, TunnelControl::kStatusChange, u"connected"_s}));
        holders.push_back(std::move(socket));
    }
    spinUntil([] { return false; }, 2s);

    qputenv("VANTREL_DAEMON_RUNTIME_DIR", path(u"run"_s).toUtf8());
    const IpcPeerRequirement daemon {QStringLiteral(VANTREL_DAEMON), 0u, true};
    int roundTrips = 0;
    auto session = std::make_shared<soak::CountingTunnelProviderSession>(
        std::make_shared<IpcTunnelProviderSession>(TunnelControl::socketPath(), daemon),
        [&roundTrips](bool, std::chrono::milliseconds) { ++roundTrips; });
    qunsetenv("VANTREL_DAEMON_RUNTIME_DIR");
    QSettings defaults(path(u"defaults.ini"_s), QSettings::IniFormat);
    TunnelManager tunnel(ProtectionStatus::off, TunnelManager::Dependencies {session, {}, &defaults});
    test::runTask(tunnel.refresh());
    spinUntil([] { return false; }, 10s);

    std::cout << "round trips in 10 s: " << roundTrips << std::endl;
    EXPECT_EQ(tunnel.status(), ProtectionStatus::on);
    EXPECT_LT(roundTrips, 20);
}

} // namespace
} // namespace vantrel
