#pragma once

// The real daemon inside a network namespace of the test's own: the device service emulated on the
// namespace's loopback, dnsmasq as the namespace's stub resolver, and the daemon binary in a mount namespace
// where /run is private (no system bus, dnsmasq's pid file where the daemon expects it).
#include "agent/session/system_extension_service.h"
#include "core/device_tokens.h"
#include "core/kit/identifiers.h"
#include "core/kit/json.h"
#include "core/tunnel_control_protocol.h"
#include "platform/ipc/ipc_frame.h"
#include "tests/support/network_namespace.h"
#include "tests/support/run_task.h"
#include "tools/device_service_emulator/device_service_emulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <optional>

namespace vantrel::test {

inline const QString kCatalogHost = QStringLiteral("chat.example");
inline const QString kOtherHost = QStringLiteral("outside.test");
// A user logged in to the machine, without privileges: the local attacker the daemon's sockets hold against.
inline constexpr uid_t kLoggedInUser = 4711;

inline bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size()
        && file.setPermissions(permissions);
}

// The trimmed standard output of `command`, run to its end; the daemon's service answers from this thread's
// loop meanwhile.
inline QString runToEnd(const QStringList& command)
{
    QProcess process;
    process.start(command.constFirst(), command.mid(1));
    spinUntil([&] { return process.state() == QProcess::NotRunning; }, std::chrono::seconds(120));
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Stands in for the pkexec helper, which a test must never run: the daemon already runs, so it is not asked.
class NoDaemonServiceHelper final : public DaemonServiceManager
{
public:
    bool asked = false;

    void submit(DaemonServiceRequest request) override
    {
        asked = true;
        request.failed({DaemonServiceError::Code::helperFailed, QStringLiteral("no helper in tests")});
    }

    QCoro::Task<std::optional<InstalledDaemon>> installedDaemon() override { co_return std::nullopt; }
};

// The service holds one AI vendor and no policies; the daemon's VPN configuration connects on demand. The
// daemon holds no session unless the test stores one before it starts the daemon.
class DaemonNamespaceFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VANTREL_REQUIRE_ROOT("runs the daemon with a TUN link in network and mount namespaces");
        m_dnsmasqPath = QStandardPaths::findExecutable(
            QStringLiteral("dnsmasq"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
        ASSERT_FALSE(m_dnsmasqPath.isEmpty()) << "dnsmasq is not installed";
        ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("dig")).isEmpty()) << "dig is not installed";
        ASSERT_TRUE(m_root.isValid());
        for (const char* folder : {"state", "run", "dnsmasq-run", "logins"})
            ASSERT_TRUE(QDir(m_root.path()).mkpath(QString::fromLatin1(folder)));
        ::chmod(QFile::encodeName(path(QStringLiteral("state"))).constData(), 0755);
        ::chmod(QFile::encodeName(path(QStringLiteral("run"))).constData(), 0755);

        m_namespace = std::make_unique<ScopedNetworkNamespace>();
        ASSERT_TRUE(m_namespace->entered()) << m_namespace->error().toStdString();

        ASSERT_NE(m_service.listenOnLoopback(), 0);
        m_service.state().vendors = QJsonArray {QJsonObject {{QStringLiteral("id"), QStringLiteral("chat")},
            {QStringLiteral("name"), QStringLiteral("Chat")}, {QStringLiteral("mainDomain"), kCatalogHost},
            {QStringLiteral("hosts"), QJsonArray {kCatalogHost}}, {QStringLiteral("logoUrl"), QString()}}};
        const QJsonObject configuration {{QStringLiteral("enabled"), true}, {QStringLiteral("onDemandEnabled"), true},
            {QStringLiteral("onDemandRules"), QJsonArray {QStringLiteral("connect")}},
            {QStringLiteral("localizedDescription"), QStringLiteral("Vantrel AI Blocker")},
            {QStringLiteral("providerBundleIdentifier"), QLatin1String(ids::kExtensionBundleIdentifier)},
            {QStringLiteral("serverAddress"), QStringLiteral("198.18.0.1")}};
        ASSERT_TRUE(writeFile(path(QStringLiteral("state/vpn-configuration.json")), json::serialize(configuration),
            QFile::ReadOwner | QFile::WriteOwner));
        ASSERT_TRUE(writeFile(path(QStringLiteral("resolv.conf")), "nameserver 127.0.0.1\n",
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup));

        // The namespace's stub resolver: answers nothing itself and forwards only what the servers file routes.
        writeFile(path(QStringLiteral("run/dnsmasq-servers.conf")), {}, QFile::ReadOwner | QFile::WriteOwner);
        startDnsmasq();
    }

    // The login session of `uid` as logind records it, in the folder the daemon sees as logind's: "active",
    // "online", "lingering" or "closing"; none removes it, as when the user has logged out.
    void setLoginState(uid_t uid, const char* state)
    {
        const QString file = path(QStringLiteral("logins/%1").arg(uid));
        if (!state) {
            QFile::remove(file);
            return;
        }
        ASSERT_TRUE(writeFile(file, QByteArray("NAME=user") + QByteArray::number(uid) + "\nSTATE=" + state + '\n',
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    }

    // dnsmasq as the namespace's resolver, its pid file where the daemon looks for it.
    void startDnsmasq()
    {
        m_dnsmasq.setProcessChannelMode(QProcess::MergedChannels);
        m_dnsmasq.start(m_dnsmasqPath,
            {QStringLiteral("--keep-in-foreground"), QStringLiteral("--conf-file=/dev/null"),
                QStringLiteral("--no-resolv"), QStringLiteral("--no-hosts"),
                QStringLiteral("--listen-address=127.0.0.1"), QStringLiteral("--bind-interfaces"),
                QStringLiteral("--cache-size=0"), QStringLiteral("--user=root"), QStringLiteral("--group=root"),
                QStringLiteral("--servers-file=") + path(QStringLiteral("run/dnsmasq-servers.conf")),
                QStringLiteral("--pid-file=") + path(QStringLiteral("dnsmasq-run/dnsmasq.pid"))});
        ASSERT_TRUE(m_dnsmasq.waitForStarted());
        ASSERT_TRUE(spinUntil([&] { return QFile(path(QStringLiteral("dnsmasq-run/dnsmasq.pid"))).size() > 0; }))
            << m_dnsmasq.readAll().toStdString();
    }

    void stopDnsmasq()
    {
        m_dnsmasq.kill();
        m_dnsmasq.waitForFinished();
        QFile::remove(path(QStringLiteral("dnsmasq-run/dnsmasq.pid")));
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

    // A session the service accepts, stored where the daemon restores it from.
    void storeDaemonSession()
    {
        const auto tokens = m_service.state().issueTokens();
        const StoredDeviceSession session {
            DeviceTokens {tokens.accessToken, tokens.refreshToken, QDateTime::currentDateTimeUtc().addSecs(3600)},
            false};
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("state/Vantrel"))));
        ::chmod(QFile::encodeName(path(QStringLiteral("state/Vantrel"))).constData(), 0700);
        ASSERT_TRUE(writeFile(path(QStringLiteral("state/Vantrel/device-session.json")),
            json::serialize(session.toJson()), QFile::ReadOwner | QFile::WriteOwner));
    }

    // The test's folders open to every user as /var/lib and /run are: other users reach the daemon's sockets.
    void openFoldersToOtherUsers() { ASSERT_EQ(::chmod(QFile::encodeName(m_root.path()).constData(), 0755), 0); }

    // `program`, copied to where every user may run it, becomes the agent the daemon admits, in folders open to
    // every user: any local account can run the real agent.
    void admitAgentOfAnyUser(const QString& program)
    {
        openFoldersToOtherUsers();
        ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("agent"))));
        m_agentExecutable = path(QStringLiteral("agent/VantrelDesktopAgent"));
        ASSERT_TRUE(QFile::copy(program, m_agentExecutable));
        ASSERT_EQ(::chmod(QFile::encodeName(m_agentExecutable).constData(), 0755), 0);
    }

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
        environment.remove(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"));
        environment.insert(QStringLiteral("VANTREL_DAEMON_STATE_DIR"), path(QStringLiteral("state")));
        environment.insert(QStringLiteral("VANTREL_DAEMON_RUNTIME_DIR"), path(QStringLiteral("run")));
        environment.insert(QStringLiteral("VANTREL_WEB_ORIGIN"), m_service.origin());
        environment.insert(QStringLiteral("VANTREL_AGENT_EXECUTABLE"), m_agentExecutable);
        m_daemon.setProcessEnvironment(environment);
        m_daemon.setProcessChannelMode(QProcess::MergedChannels);
        // With the descriptor limit a system service gets, and the test's own record of login sessions.
        const QString script = QStringLiteral("mount -t tmpfs tmpfs /run && mkdir /run/dnsmasq && mount --bind \"$1\" "
                                              "/run/dnsmasq && mkdir -p /run/systemd/users && mount --bind \"$3\" "
                                              "/run/systemd/users && ulimit -Sn 1024 && exec \"$2\"");
        m_daemon.start(QStringLiteral("unshare"),
            {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"),
                path(QStringLiteral("dnsmasq-run")), daemonExecutable(), path(QStringLiteral("logins"))});
        ASSERT_TRUE(m_daemon.waitForStarted());
    }

    static QString daemonExecutable() { return QStringLiteral(VANTREL_DAEMON); }

    QString agentSocket() const
    {
        return path(QStringLiteral("run/")) + ids::machServiceName() + QStringLiteral(".sock");
    }
    QString tunnelSocket() const
    {
        return path(QStringLiteral("run/")) + ids::machServiceName() + QStringLiteral(".tunnel.sock");
    }

    // What runs a command as `uid` through setpriv, without groups; nothing for root (none).
    static QStringList asUser(std::optional<uid_t> uid)
    {
        if (!uid)
            return {};
        const QString id = QString::number(*uid);
        return {QStringLiteral("setpriv"), QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id,
            QStringLiteral("--clear-groups"), QStringLiteral("--")};
    }

    // One call on the daemon's tunnel-control socket, framed by hand; none when no reply arrives.
    std::optional<IpcValue> callTunnelControl(const QString& method, IpcValue argument)
    {
        QLocalSocket socket;
        socket.connectToServer(tunnelSocket());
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

    // Started with the session the test stored, once its first pull has used it.
    void startLinkedDaemon()
    {
        startDaemon();
        ASSERT_TRUE(spinUntil([&] { return daemonLogged(QStringLiteral("policy pull blocked=1 linked=true")); },
            std::chrono::seconds(60)))
            << daemonOutput() << receivedRequests().toStdString();
    }

    // The daemon's peak resident memory so far, in KiB; -1 when it cannot be read.
    qint64 daemonPeakResidentKiB() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_daemon.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
        return -1;
    }

    bool daemonLogged(const QString& line)
    {
        m_daemonOutput += m_daemon.readAll();
        return QString::fromUtf8(m_daemonOutput).contains(line);
    }

    std::string daemonOutput()
    {
        daemonLogged({});
        return m_daemonOutput.toStdString();
    }

    // The lines of the daemon's output so far that hold `text`.
    int daemonLines(const QString& text)
    {
        daemonLogged({});
        int count = 0;
        for (const QByteArray& line : m_daemonOutput.split('\n'))
            count += QString::fromUtf8(line).contains(text) ? 1 : 0;
        return count;
    }

    // The status of `name` through the system path: dig with the namespace's resolv.conf, waiting `seconds` for
    // the answer.
    QString resolve(const QString& name, int seconds = 1)
    {
        QProcess dig;
        dig.start(QStringLiteral("unshare"),
            {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("mount --bind \"$1\" /etc/resolv.conf && exec dig +tries=1 +time=\"$3\" \"$2\""),
                QStringLiteral("sh"), path(QStringLiteral("resolv.conf")), name, QString::number(seconds)});
        // The service answers the daemon from this thread's event loop while dig runs.
        spinUntil([&] { return dig.state() == QProcess::NotRunning; }, std::chrono::seconds(15));
        const QString output = QString::fromUtf8(dig.readAllStandardOutput());
        const qsizetype at = output.indexOf(QStringLiteral("status: "));
        return at < 0 ? QStringLiteral("no answer") : output.mid(at + 8).section(u',', 0, 0);
    }

    bool resolvesTo(const QString& name, const QString& status, std::chrono::milliseconds within)
    {
        return spinUntil([&] { return resolve(name) == status; }, within);
    }

    QTemporaryDir m_root;
    // The program the daemon accepts as its agent: this test program unless a test sets another.
    QString m_agentExecutable = QCoreApplication::applicationFilePath();
    QString m_dnsmasqPath;
    std::unique_ptr<ScopedNetworkNamespace> m_namespace;
    emulator::DeviceServiceEmulator m_service;
    QProcess m_dnsmasq;
    QProcess m_daemon;
    QByteArray m_daemonOutput;
};

// The daemon starts with a session of its own.
class LinkedDaemonFixture : public DaemonNamespaceFixture
{
protected:
    void SetUp() override
    {
        DaemonNamespaceFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        storeDaemonSession();
    }
};

// Linked, with a program that any user may run admitted as the agent, and one user logged in.
class LoggedInUserFixture : public LinkedDaemonFixture
{
protected:
    explicit LoggedInUserFixture(QString agentProgram)
        : m_agentProgram(std::move(agentProgram))
    { }

    void SetUp() override
    {
        LinkedDaemonFixture::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        admitAgentOfAnyUser(m_agentProgram);
        setLoginState(kLoggedInUser, "active");
    }

    // The admitted agent with `arguments`, run as the logged-in user or as root.
    QStringList agentCommand(bool asLoggedInUser, const QStringList& arguments) const
    {
        return asUser(asLoggedInUser ? std::optional(kLoggedInUser) : std::nullopt)
            + QStringList {m_agentExecutable} + arguments;
    }

private:
    QString m_agentProgram;
};

} // namespace vantrel::test
