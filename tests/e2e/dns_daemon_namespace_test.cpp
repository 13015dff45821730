// The daemon end to end, inside a network namespace of the test's own: a stored session, the device service
// emulated on the namespace's loopback, dnsmasq as the namespace's stub resolver, and the real daemon binary
// in a mount namespace where /run is private (no system bus, dnsmasq's pid file where the daemon expects it).
#include "agent/session/agent_extension_client.h"
#include "agent/session/ipc_tunnel_provider_session.h"
#include "agent/session/system_extension_service.h"
#include "agent/session/tunnel_manager.h"
#include "core/agent_extension_protocol.h"
#include "core/device_tokens.h"
#include "core/kit/identifiers.h"
#include "core/kit/json.h"
#include "core/kit/rfc3339.h"
#include "core/tunnel_control_protocol.h"
#include "platform/ipc/ipc_frame.h"
#include "tests/support/network_namespace.h"
#include "tests/support/run_task.h"
#include "tools/device_service_emulator/device_service_emulator.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace vantrel {
namespace {

const QString kCatalogHost = u"chat.example"_s;
const QString kOtherHost = u"outside.test"_s;

bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
        && file.setPermissions(permissions);
}

class DnsDaemonNamespaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VANTREL_REQUIRE_ROOT("runs the daemon with a TUN link in network and mount namespaces");
        m_dnsmasqPath = QStandardPaths::findExecutable(u"dnsmasq"_s, {u"/usr/sbin"_s, u"/sbin"_s});
        ASSERT_FALSE(m_dnsmasqPath.isEmpty()) << "dnsmasq is not installed";
        ASSERT_FALSE(QStandardPaths::findExecutable(u"dig"_s).isEmpty()) << "dig is not installed";
        ASSERT_TRUE(m_root.isValid());
        for (const char* folder : {"state", "run", "dnsmasq-run"})
            ASSERT_TRUE(QDir(m_root.path()).mkpath(QString::fromLatin1(folder)));
        ::chmod(QFile::encodeName(path(u"state"_s)).constData(), 0755);
        ::chmod(QFile::encodeName(path(u"run"_s)).constData(), 0755);

        m_namespace = std::make_unique<test::ScopedNetworkNamespace>();
        ASSERT_TRUE(m_namespace->entered()) << m_namespace->error().toStdString();

        // The service: one AI vendor, no policies yet, and the session the daemon holds.
        ASSERT_NE(m_service.listenOnLoopback(), 0);
        m_service.state().vendors = QJsonArray {QJsonObject {{u"id"_s, u"chat"_s}, {u"name"_s, u"Chat"_s},
            {u"mainDomain"_s, kCatalogHost}, {u"hosts"_s, QJsonArray {kCatalogHost}}, {u"logoUrl"_s, u""_s}}};
        const auto tokens = m_service.state().issueTokens();
        const StoredDeviceSession session {
            DeviceTokens {tokens.accessToken, tokens.refreshToken, QDateTime::currentDateTimeUtc().addSecs(3600)},
            false};
        ASSERT_TRUE(QDir().mkpath(path(u"state/Vantrel"_s)));
        ::chmod(QFile::encodeName(path(u"state/Vantrel"_s)).constData(), 0700);
        ASSERT_TRUE(writeFile(path(u"state/Vantrel/device-session.json"_s), json::serialize(session.toJson()),
            QFile::ReadOwner | QFile::WriteOwner));
        const QJsonObject configuration {{u"enabled"_s, true}, {u"onDemandEnabled"_s, true},
            {u"onDemandRules"_s, QJsonArray {u"connect"_s}}, {u"localizedDescription"_s, u"Vantrel AI Blocker"_s},
            {u"providerBundleIdentifier"_s, QLatin1String(ids::kExtensionBundleIdentifier)},
            {u"serverAddress"_s, u"198.18.0.1"_s}};
        ASSERT_TRUE(writeFile(path(u"state/vpn-configuration.json"_s), json::serialize(configuration),
            QFile::ReadOwner | QFile::WriteOwner));
        ASSERT_TRUE(writeFile(path(u"resolv.conf"_s), "nameserver 127.0.0.1\n",
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup));

        // The namespace's stub resolver: answers nothing itself and forwards only what the servers file routes.
        writeFile(path(u"run/dnsmasq-servers.conf"_s), {}, QFile::ReadOwner | QFile::WriteOwner);
        m_dnsmasq.setProcessChannelMode(QProcess::MergedChannels);
        m_dnsmasq.start(m_dnsmasqPath,
            {u"--keep-in-foreground"_s, u"--conf-file=/dev/null"_s, u"--no-resolv"_s, u"--no-hosts"_s,
                u"--listen-address=127.0.0.1"_s, u"--bind-interfaces"_s, u"--cache-size=0"_s, u"--user=root"_s,
                u"--group=root"_s, u"--servers-file="_s + path(u"run/dnsmasq-servers.conf"_s),
                u"--pid-file="_s + path(u"dnsmasq-run/dnsmasq.pid"_s)});
        ASSERT_TRUE(m_dnsmasq.waitForStarted());
        ASSERT_TRUE(test::spinUntil([&] { return QFile(path(u"dnsmasq-run/dnsmasq.pid"_s)).size() > 0; }))
            << m_dnsmasq.readAll().toStdString();
    }

    void TearDown() override
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.kill();
            m_daemon.waitForFinished();
        }
        if (m_dnsmasq.state() != QProcess::NotRunning) {
            m_dnsmasq.kill();
            m_dnsmasq.waitForFinished();
        }
        m_namespace.reset();
    }

    QString path(const QString& relative) const { return m_root.filePath(relative); }

    QString receivedRequests() const
    {
        QStringList lines;
        for (const auto& request : m_service.received())
            lines.append(QString::fromLatin1(request.method) + u' ' + request.target);
        return lines.join(u'\n');
    }

    void startDaemon()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(u"DBUS_SYSTEM_BUS_ADDRESS"_s);
        environment.insert(u"VANTREL_DAEMON_STATE_DIR"_s, path(u"state"_s));
        environment.insert(u"VANTREL_DAEMON_RUNTIME_DIR"_s, path(u"run"_s));
        environment.insert(u"VANTREL_WEB_ORIGIN"_s, m_service.origin());
        // This test talks to the daemon's tunnel control in the agent's place.
        environment.insert(u"VANTREL_AGENT_EXECUTABLE"_s, QCoreApplication::applicationFilePath());
        m_daemon.setProcessEnvironment(environment);
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        const QString script = u"mount -t tmpfs tmpfs /run && mkdir /run/dnsmasq && mount --bind \"$1\" /run/dnsmasq "
                               u"&& exec \"$2\""_s;
        m_daemon.start(u"unshare"_s,
            {u"--mount"_s, u"--propagation"_s, u"private"_s, u"sh"_s, u"-c"_s, script, u"sh"_s, path(u"dnsmasq-run"_s),
                QStringLiteral(VANTREL_DAEMON)});
        ASSERT_TRUE(m_daemon.waitForStarted());
    }

    // One call on the daemon's tunnel-control socket, framed by hand; none when no reply arrives.
    std::optional<IpcValue> callTunnelControl(const QString& method, IpcValue argument)
    {
        QLocalSocket socket;
        socket.connectToServer(path(u"run/"_s) + ids::machServiceName() + u".tunnel.sock"_s);
        if (!socket.waitForConnected(5000))
            return std::nullopt;
        socket.write(encodeFrame(IpcRequestFrame {1, method, std::move(argument)}));
        IpcFrameReader reader;
        while (socket.waitForReadyRead(5000)) {
            reader.append(socket.readAll());
            if (const auto body = reader.next()) {
                const auto reply = decodeReplyFrame(*body);
                return reply ? std::optional(reply->value) : std::nullopt;
            }
        }
        return std::nullopt;
    }

    bool daemonLogged(const QString& line)
    {
        m_daemonOutput += m_daemon.readAll();
        return QString::fromUtf8(m_daemonOutput).contains(line);
    }

    // The status of `name` through the system path: dig with the namespace's resolv.conf.
    QString resolve(const QString& name)
    {
        QProcess dig;
        dig.start(u"unshare"_s,
            {u"--mount"_s, u"--propagation"_s, u"private"_s, u"sh"_s, u"-c"_s,
                u"mount --bind \"$1\" /etc/resolv.conf && exec dig +tries=1 +time=2 \"$2\""_s, u"sh"_s,
                path(u"resolv.conf"_s), name});
        // The service answers the daemon from this thread's event loop while dig runs.
        test::spinUntil([&] { return dig.state() == QProcess::NotRunning; }, 15s);
        const QString output = QString::fromUtf8(dig.readAllStandardOutput());
        const qsizetype at = output.indexOf(u"status: "_s);
        return at < 0 ? u"no answer"_s : output.mid(at + 8).section(u',', 0, 0);
    }

    bool resolvesTo(const QString& name, const QString& status, std::chrono::milliseconds within)
    {
        return test::spinUntil([&] { return resolve(name) == status; }, within);
    }

    QTemporaryDir m_root;
    QString m_dnsmasqPath;
    std::unique_ptr<test::ScopedNetworkNamespace> m_namespace;
    emulator::DeviceServiceEmulator m_service;
    QProcess m_dnsmasq;
    QProcess m_daemon;
    QByteArray m_daemonOutput;
};

TEST_F(DnsDaemonNamespaceTest, BlocksTheCatalogFollowsAGrantAndTakesEverythingDownOnExit)
{
    startDaemon();
    ASSERT_TRUE(test::spinUntil([&] { return daemonLogged(u"policy pull blocked=1 linked=true"_s); }, 30s))
        << m_daemonOutput.toStdString() << receivedRequests().toStdString();

    EXPECT_TRUE(resolvesTo(kCatalogHost, u"NXDOMAIN"_s, 10s)) << "a catalog host is answered by the tunnel";
    EXPECT_EQ(resolve(u"www."_s + kCatalogHost), u"NXDOMAIN"_s) << "and so is every name below it";
    EXPECT_EQ(resolve(kOtherHost), u"REFUSED"_s) << "a name outside the catalog never reaches the tunnel";

    // An approved request: allowed for a few seconds, effective after "reload", undone when it expires.
    const QDateTime expiry
        = QDateTime::fromSecsSinceEpoch(QDateTime::currentDateTimeUtc().toSecsSinceEpoch() + 12, Qt::UTC);
    m_service.state().policies = QJsonArray {QJsonObject {{u"id"_s, u"grant"_s}, {u"type"_s, u"access-gate"_s},
        {u"effect"_s, u"allow"_s}, {u"pattern"_s, kCatalogHost}, {u"expiresAt"_s, rfc3339::format(expiry)},
        {u"managedUserIds"_s, QJsonArray()}}};
    EXPECT_EQ(callTunnelControl(TunnelControl::kSendProviderMessage, QByteArray("reload")), IpcValue(QByteArray("ok")));
    EXPECT_TRUE(resolvesTo(kCatalogHost, u"REFUSED"_s, 10s)) << "the granted host leaves the tunnel";
    EXPECT_TRUE(resolvesTo(kCatalogHost, u"NXDOMAIN"_s, 30s)) << "and is blocked again once the grant expires";
    EXPECT_GE(QDateTime::currentDateTimeUtc(), expiry) << (daemonLogged({}), m_daemonOutput.toStdString());

    m_daemon.terminate();
    ASSERT_TRUE(test::spinUntil([&] { return m_daemon.state() == QProcess::NotRunning; }, 20s));
    EXPECT_EQ(m_daemon.exitCode(), 0) << m_daemon.readAll().toStdString();
    EXPECT_EQ(resolve(kCatalogHost), u"REFUSED"_s) << "the split DNS is gone";
    QFile servers(path(u"run/dnsmasq-servers.conf"_s));
    ASSERT_TRUE(servers.open(QIODevice::ReadOnly));
    EXPECT_EQ(servers.readAll(), QByteArray());
    const auto ip = [](const QStringList& arguments) {
        return QString::fromUtf8(test::ScopedNetworkNamespace::run(QStringList {u"ip"_s} + arguments));
    };
    EXPECT_FALSE(ip({u"-4"_s, u"route"_s, u"show"_s, u"table"_s, u"all"_s}).contains(u"198.18.0.1"_s));
    EXPECT_FALSE(ip({u"-6"_s, u"route"_s, u"show"_s, u"table"_s, u"all"_s}).contains(u"fd56:616e:7472:656c::1"_s));
    EXPECT_FALSE(ip({u"-4"_s, u"rule"_s}).contains(u"lookup 19818"_s));
    EXPECT_FALSE(ip({u"-6"_s, u"rule"_s}).contains(u"lookup 19818"_s));
}

// Stands in for the pkexec helper, which a test must never run: the daemon already runs, so it is not asked.
class NoDaemonServiceHelper final : public DaemonServiceManager
{
public:
    bool asked = false;

    void submit(DaemonServiceRequest request) override
    {
        asked = true;
        request.failed({DaemonServiceError::Code::helperFailed, u"no helper in tests"_s});
    }

    QCoro::Task<std::optional<InstalledDaemon>> installedDaemon() override { co_return std::nullopt; }
};

QCoro::Task<std::optional<QString>> runningBuild(AgentExtensionClient* client)
{
    const auto status = co_await client->fetchStatus();
    co_return status ? std::optional(status->extensionVersion) : std::nullopt;
}

TEST_F(DnsDaemonNamespaceTest, TunnelManagerEnablesProtectionReloadsAndRemovesTheConfiguration)
{
    startDaemon();
    ASSERT_TRUE(test::spinUntil([&] { return daemonLogged(u"daemon ready"_s); }, 30s)) << m_daemonOutput.toStdString();

    // This test is the agent, and the daemon of this build is the installed one.
    qputenv("VANTREL_DAEMON_RUNTIME_DIR", path(u"run"_s).toUtf8());
    const IpcPeerRequirement daemon {QStringLiteral(VANTREL_DAEMON), 0u, true};
    auto session = std::make_shared<IpcTunnelProviderSession>(TunnelControl::socketPath(), daemon);
    AgentExtensionClient client(VantrelAgentExtensionXPC::socketPath(), daemon);
    qunsetenv("VANTREL_DAEMON_RUNTIME_DIR");
    auto helper = std::make_shared<NoDaemonServiceHelper>();
    SystemExtensionService service(
        helper, [&client] { return runningBuild(&client); }, QLatin1String(build::kBuildNumber), &Clock::system());
    QSettings defaults(path(u"defaults.ini"_s), QSettings::IniFormat);
    TunnelManager tunnel(ProtectionStatus::off,
        {session, [&service](DaemonServiceRequest request) { service.submit(std::move(request)); }, &defaults});

    test::runTask(tunnel.refresh());
    // No polkit in the namespace: the daemon refuses the save, and the enabled configuration it holds stays.
    test::runTask(tunnel.enableProtection(true));
    EXPECT_EQ(tunnel.extensionState(), SystemExtensionState(SystemExtensionState::Kind::activated));
    EXPECT_FALSE(helper->asked);
    EXPECT_FALSE(tunnel.vpnPermissionDenied());
    ASSERT_TRUE(test::spinUntil([&] { return tunnel.status() == ProtectionStatus::on; }, 30s))
        << tunnel.lastErrorText().toStdString() << (daemonLogged({}), m_daemonOutput.toStdString());
    EXPECT_EQ(defaults.value(kLaunchProtectionKey).toString(), u"on"_s);

    const auto answer = test::runTask(session->sendProviderMessage("reload"));
    EXPECT_EQ(answer, (std::variant<QByteArray, TunnelControlError>(QByteArray("ok"))));
    test::runTask(tunnel.reloadProviderHostList());

    // Nothing turns protection off; removing the configuration ends it.
    test::runTask(TunnelManager::removeConfiguration(session));
    EXPECT_TRUE(test::spinUntil([&] { return tunnel.status() == ProtectionStatus::off; }, 20s));
    EXPECT_FALSE(QFile::exists(path(u"state/vpn-configuration.json"_s)));
    EXPECT_EQ(tunnel.lastError(), std::nullopt);
}

} // namespace
} // namespace vantrel
