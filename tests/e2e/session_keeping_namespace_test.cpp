// The device's session against callers that ask for refreshes and a daemon killed again and again. Every refresh
// rotates the tokens at the service, and a daemon killed between sending one and saving its answer has lost the
// session; the program the daemon accepts as its agent is a probe that any user can run.
#include "core/agent_extension_protocol.h"
#include "core/agent_messages.h"
#include "core/message_coding.h"
#include "core/tunnel_control_protocol.h"
#include "platform/files/atomic_file.h"
#include "tests/e2e/daemon_namespace_fixture.h"
#include "tests/support/qt_printers.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace vantrel {
namespace {

using test::spinUntil;

const QString kTokenPath = u"/api/device-auth/token"_s;
class SessionKeepingTest : public test::LoggedInUserFixture
{
protected:
    SessionKeepingTest()
        : LoggedInUserFixture(QStringLiteral(VANTREL_IPC_PROBE))
    { }

    void TearDown() override
    {
        stopProbes();
        LoggedInUserFixture::TearDown();
    }

    void stopProbes()
    {
        for (const auto& probe : m_probes) {
            probe->kill();
            probe->waitForFinished();
        }
        m_probes.clear();
    }

    // The probe with `arguments`, as the user or as root; left running.
    QProcess* startProbe(bool user, const QStringList& arguments)
    {
        QStringList command = agentCommand(user, arguments);
        auto& probe = m_probes.emplace_back(std::make_unique<QProcess>());
        probe->start(command.takeFirst(), command);
        return probe.get();
    }

    // What the probe printed once it ended.
    QString runProbe(bool user, const QStringList& arguments)
    {
        QProcess* probe = startProbe(user, arguments);
        // The emulated service answers the daemon from this thread's loop while the probe runs.
        spinUntil([&] { return probe->state() == QProcess::NotRunning; }, 120s);
        return QString::fromUtf8(probe->readAllStandardOutput()).trimmed();
    }

    int refreshes() const { return m_service.receivedCount(kTokenPath); }

    QString storedRefreshToken() const
    {
        const auto bytes = files::readFile(path(u"state/Vantrel/device-session.json"_s));
        return bytes ? json::parse(*bytes).toObject()[u"tokens"_s][u"refreshToken"_s].toString() : QString();
    }

    std::vector<std::unique_ptr<QProcess>> m_probes;
};

// Accounts without an administrator ask for refresh after refresh, each naming the token it was last given, and
// call unlink: the service sees at most one refresh in the window, and the daemon keeps a session it accepts.
TEST_F(SessionKeepingTest, ForcedRefreshesFromAnyAccountReachTheServiceAtMostOncePerWindow)
{
    startLinkedDaemon();
    const int before = refreshes();
    std::vector<QProcess*> rotating;
    for (int account = 0; account < 4; ++account)
        rotating.push_back(
            startProbe(true, {u"rotate"_s, agentSocket(), VantrelAgentExtensionXPC::kAccessToken, u"25"_s}));
    ASSERT_TRUE(spinUntil(
        [&] {
            return std::all_of(rotating.begin(), rotating.end(),
                [](QProcess* probe) { return probe->state() == QProcess::NotRunning; });
        },
        120s));
    for (QProcess* probe : rotating) {
        const QStringList said = QString::fromUtf8(probe->readAllStandardOutput()).trimmed().split(u' ');
        ASSERT_EQ(said.size(), 4) << said.join(u' ').toStdString();
        EXPECT_GT(said.at(1).toInt(), 1) << "the daemon answered the asks";
        EXPECT_LE(said.at(3).toInt(), 2) << "tokens the asks were given";
    }
    for (int call = 0; call < 10; ++call)
        EXPECT_EQ(runProbe(true, {u"call"_s, agentSocket(), VantrelAgentExtensionXPC::kUnlink}), u"reply false"_s);

    EXPECT_LE(refreshes() - before, 1) << receivedRequests().toStdString();
    EXPECT_EQ(storedRefreshToken(), m_service.state().currentTokens().refreshToken);
    EXPECT_TRUE(QFile::exists(path(u"state/Vantrel/device-session.json"_s)));
}

// The daemon is killed at random moments while callers ask for refreshes, hand it the session again (each a save
// of the session file) and ask for pulls (each a save of the policy caches). However often, it starts again with
// a session the service accepts.
TEST_F(SessionKeepingTest, KilledInALoopDuringRefreshesAndSavesTheDaemonKeepsItsSession)
{
    // The session the agent handed over when it linked: handed over again, it is saved again while the daemon
    // still holds it, and changes nothing once the daemon holds newer tokens.
    const auto& linked = m_service.state().currentTokens();
    const QByteArray handoff = encodeMessage(AgentSessionHandoff {
        DeviceTokens {linked.accessToken, linked.refreshToken, QDateTime::currentDateTimeUtc().addSecs(3600)}});
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        m_daemonOutput.clear();
        startDaemon();
        ASSERT_TRUE(spinUntil([&] { return daemonLogged(u"xpc listening"_s); }, 60s)) << daemonOutput();
        startProbe(false, {u"rotate"_s, agentSocket(), VantrelAgentExtensionXPC::kAccessToken, u"200"_s});
        startProbe(true, {u"rotate"_s, agentSocket(), VantrelAgentExtensionXPC::kAccessToken, u"200"_s});
        for (int save = 0; save < 3; ++save) {
            startProbe(false,
                {u"call"_s, agentSocket(), VantrelAgentExtensionXPC::kAdoptSession,
                    u"data:"_s + QString::fromUtf8(handoff)});
            startProbe(false, {u"call"_s, tunnelSocket(), TunnelControl::kSendProviderMessage, u"data:reload"_s});
        }
        // Once the daemon serves, at a different moment in each round; the moment measures nothing.
        ASSERT_TRUE(spinUntil([&] { return daemonLogged(u"xpc adopt: "_s); }, 60s)) << daemonOutput();
        spinUntil([] { return false; }, std::chrono::milliseconds(QRandomGenerator::global()->bounded(500)));
        m_daemon.kill();
        m_daemon.waitForFinished();
        stopProbes();
    }
    m_daemonOutput.clear();
    startLinkedDaemon();
    EXPECT_EQ(storedRefreshToken(), m_service.state().currentTokens().refreshToken) << refreshes() << " refreshes\n"
                                                                                    << daemonOutput();
}

} // namespace
} // namespace vantrel
