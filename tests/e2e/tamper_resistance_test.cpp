// A local user without an administrator against the real daemon: the attacker is a user with a login session, and the
// program the daemon accepts as its agent is a probe that any user can run, as any user can run the real
// agent under a preload or a debugger.
#include "core/agent_extension_protocol.h"
#include "core/kit/rfc3339.h"
#include "platform/files/atomic_file.h"
#include "tests/e2e/daemon_namespace_fixture.h"
#include "tests/support/file_mode.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace vantrel {
namespace {

using test::kCatalogHost;
using test::kLoggedInUser;
using test::runToEnd;
using test::spinUntil;

class TamperResistanceTest : public test::LoggedInUserFixture
{
protected:
    TamperResistanceTest()
        : LoggedInUserFixture(QStringLiteral(VANTREL_IPC_PROBE))
    { }

    void TearDown() override
    {
        for (QProcess* process : {&m_attacker, &m_race}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished();
            }
        }
        LoggedInUserFixture::TearDown();
    }

    // One call through the probe, as the user or as root: "reply <value>" or "no reply".
    QString probeCall(bool user, const QString& socket, const QString& method, const QString& argument = {})
    {
        QStringList command = agentCommand(user, {u"call"_s, socket, method});
        if (!argument.isEmpty())
            command.append(argument);
        return runToEnd(command);
    }

    QString tunnelStatus() { return probeCall(false, tunnelSocket(), TunnelControl::kStatus); }

    // Linked, and blocking the catalog.
    void startLinkedDaemon()
    {
        LinkedDaemonFixture::startLinkedDaemon();
        ASSERT_TRUE(resolvesTo(kCatalogHost, u"NXDOMAIN"_s, 10s)) << daemonOutput();
    }

    QProcess m_attacker;
    QProcess m_race;
};

// Holding every lock file it can open while a grant expires: the host is blocked again on time, and stopping
// the tunnel still works.
TEST_F(TamperResistanceTest, NoUserCanHoldTheDaemonsLocks)
{
    startLinkedDaemon();
    const QDateTime expiry
        = QDateTime::fromSecsSinceEpoch(QDateTime::currentDateTimeUtc().toSecsSinceEpoch() + 15, Qt::UTC);
    m_service.state().policies = QJsonArray {QJsonObject {{u"id"_s, u"grant"_s}, {u"type"_s, u"access-gate"_s},
        {u"effect"_s, u"allow"_s}, {u"pattern"_s, kCatalogHost}, {u"expiresAt"_s, rfc3339::format(expiry)},
        {u"managedUserIds"_s, QJsonArray()}}};
    EXPECT_EQ(probeCall(false, tunnelSocket(), TunnelControl::kSendProviderMessage, u"data:reload"_s), u"reply ok"_s);
    ASSERT_TRUE(resolvesTo(kCatalogHost, u"REFUSED"_s, 10s)) << "the granted host leaves the tunnel";

    // The attacker takes every lock file under the daemon's folders that it can open, and keeps them.
    const QString script = uR"(for f in $(find "$1" "$2" -name '*.lock' 2>/dev/null); do
            if flock -n "$f" true; then echo "held $f"; flock "$f" sleep 600 & fi
        done
        echo ready
        wait)"_s;
    const QStringList attack
        = asUser(kLoggedInUser) + QStringList {u"sh"_s, u"-c"_s, script, u"sh"_s, path(u"run"_s), path(u"state"_s)};
    m_attacker.start(attack.first(), attack.mid(1));
    ASSERT_TRUE(spinUntil([&] { return m_attacker.canReadLine() && m_attacker.peek(1 << 16).contains("ready"); }));
    const QString held = QString::fromUtf8(m_attacker.peek(1 << 16));

    // A pull now would wait for a held lock; the grant's end must still take effect on time.
    EXPECT_EQ(probeCall(false, tunnelSocket(), TunnelControl::kSendProviderMessage, u"data:reload"_s), u"reply ok"_s);
    EXPECT_TRUE(resolvesTo(kCatalogHost, u"NXDOMAIN"_s, 40s)) << held.toStdString() << daemonOutput();
    EXPECT_GE(QDateTime::currentDateTimeUtc(), expiry);
    EXPECT_FALSE(held.contains(u"held"_s)) << held.toStdString();

    EXPECT_EQ(probeCall(false, tunnelSocket(), TunnelControl::kStopTunnel), u"reply true"_s) << daemonOutput();
    EXPECT_EQ(tunnelStatus(), u"reply disconnected"_s);
    EXPECT_EQ(resolve(kCatalogHost), u"REFUSED"_s);
}

// The probe passes the peer check as the user but holds no administrator's grant (no polkit answers here):
// every call that lowers protection is refused and protection stays on. Root, the packaged helpers, may.
TEST_F(TamperResistanceTest, CallsThatLowerProtectionNeedAnAdministrator)
{
    startLinkedDaemon();
    QJsonObject disabled = json::parse(*files::readFile(path(u"state/vpn-configuration.json"_s))).toObject();
    disabled[u"enabled"_s] = false;
    QJsonObject onDemandOff = disabled;
    onDemandOff[u"enabled"_s] = true;
    onDemandOff[u"onDemandEnabled"_s] = false;

    EXPECT_EQ(probeCall(true, tunnelSocket(), TunnelControl::kStatus), u"reply connected"_s)
        << "the probe passes the peer check";
    EXPECT_EQ(probeCall(true, tunnelSocket(), TunnelControl::kStopTunnel), u"reply false"_s);
    EXPECT_EQ(probeCall(true, tunnelSocket(), TunnelControl::kRemoveConfiguration), u"reply false"_s);
    for (const QJsonObject& configuration : {disabled, onDemandOff}) {
        EXPECT_EQ(probeCall(true, tunnelSocket(), TunnelControl::kSaveConfiguration,
                      u"data:"_s + QString::fromUtf8(json::serialize(configuration))),
            u"reply permissionDenied"_s);
    }
    EXPECT_EQ(probeCall(true, agentSocket(), VantrelAgentExtensionXPC::kUnlink), u"reply false"_s);

    EXPECT_EQ(tunnelStatus(), u"reply connected"_s) << daemonOutput();
    EXPECT_EQ(resolve(kCatalogHost), u"NXDOMAIN"_s);
    EXPECT_TRUE(QFile::exists(path(u"state/vpn-configuration.json"_s)));
    EXPECT_TRUE(QFile::exists(path(u"state/Vantrel/device-session.json"_s)));
    EXPECT_TRUE(daemonLogged(u"xpc stopTunnel not authorized pid="_s)) << daemonOutput();
    EXPECT_TRUE(daemonLogged(u"xpc unlink not authorized pid="_s));

    // Root's stop is kept: the tunnel stays down although it connects always.
    EXPECT_EQ(probeCall(false, tunnelSocket(), TunnelControl::kStopTunnel), u"reply true"_s);
    EXPECT_EQ(tunnelStatus(), u"reply disconnected"_s);
    EXPECT_FALSE(spinUntil([&] { return tunnelStatus() != u"reply disconnected"_s; }, 4s));
}

// The tunnel's link deleted behind the daemon's back: the daemon sees it, says why, and brings the tunnel back.
TEST_F(TamperResistanceTest, ALostTunnelComesBackWithinTheBackOff)
{
    startLinkedDaemon();
    test::ScopedNetworkNamespace::run({u"ip"_s, u"link"_s, u"delete"_s, u"vantrel0"_s});
    ASSERT_TRUE(spinUntil([&] { return daemonLogged(u"tunnel lost: the tunnel link vantrel0 is gone"_s); }, 20s))
        << daemonOutput();
    EXPECT_TRUE(resolvesTo(kCatalogHost, u"NXDOMAIN"_s, 30s)) << daemonOutput();
    EXPECT_EQ(tunnelStatus(), u"reply connected"_s);
    EXPECT_TRUE(daemonLogged(u"connect-always tunnel restarts in 1000 ms"_s));
}

// Connecting, then exec'ing the installed program while a forked child keeps the connection: the daemon
// reads the child's request only after the exec (it is stopped until then), and must still refuse it.
TEST_F(TamperResistanceTest, AConnectionCarriedOverAnExecIsRefused)
{
    startLinkedDaemon();
    const qint64 daemon = m_daemon.processId();
    ASSERT_EQ(::kill(pid_t(daemon), SIGSTOP), 0);
    const QStringList race = agentCommand(true, {u"race"_s, tunnelSocket(), TunnelControl::kStatus});
    m_race.start(race.first(), race.mid(1));
    const bool sent = spinUntil([&] { return m_race.peek(1 << 16).contains("sent"); });
    ASSERT_EQ(::kill(pid_t(daemon), SIGCONT), 0);
    ASSERT_TRUE(sent) << m_race.readAllStandardError().toStdString();

    ASSERT_TRUE(spinUntil([&] { return m_race.peek(1 << 16).contains("reply"); }, 60s));
    EXPECT_TRUE(QString::fromUtf8(m_race.readAllStandardOutput()).contains(u"no reply"_s));
    EXPECT_TRUE(spinUntil([&] {
        return daemonLogged(u"reason=its end of the connection was opened before its program ran"_s);
    })) << daemonOutput();
    EXPECT_EQ(probeCall(true, tunnelSocket(), TunnelControl::kStatus), u"reply connected"_s)
        << "an honest connection is still served";
}

// What the daemon keeps is root's alone, also where an earlier version left the suite readable.
TEST_F(TamperResistanceTest, TheDaemonsStateIsRootsAlone)
{
    const QString suite = path(u"state/"_s) + QLatin1String(ids::kAppGroup);
    ASSERT_TRUE(QDir().mkpath(suite));
    ASSERT_EQ(::chmod(QFile::encodeName(suite).constData(), 0755), 0);
    ASSERT_TRUE(
        test::writeFile(suite + u"/policiesJSON"_s, "[]", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    startLinkedDaemon();

    struct Expected
    {
        QString path;
        unsigned mode;
    };
    const Expected expected[] = {
        {path(u"state"_s), 0711},
        {suite, 0700},
        {suite + u"/matchDomains"_s, 0600},
        {path(u"state/Vantrel"_s), 0700},
        {path(u"state/Vantrel/device-session.json"_s), 0600},
        {path(u"state/vpn-configuration.json"_s), 0600},
        {path(u"run"_s), 0755},
        {path(u"run/locks"_s), 0700},
        {path(u"run/locks/token-refresh.lock"_s), 0600},
    };
    for (const auto& e : expected)
        EXPECT_EQ(test::fileModeOf(e.path), e.mode) << e.path.toStdString();

    for (const QString& file : {suite + u"/policiesJSON"_s, suite + u"/matchDomains"_s}) {
        QProcess reader;
        const QStringList command = asUser(kLoggedInUser) + QStringList {u"cat"_s, file};
        reader.start(command.first(), command.mid(1));
        ASSERT_TRUE(reader.waitForFinished());
        EXPECT_NE(reader.exitCode(), 0) << file.toStdString() << " is readable by another user";
    }
}

} // namespace
} // namespace vantrel
