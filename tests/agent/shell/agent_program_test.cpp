#include "tests/support/run_task.h"
#include "tests/support/server_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace std::chrono_literals;
using test::ServerProcess;
using test::spinUntil;

namespace {

// Far above what a start under the sanitizers needs; only a hung program reaches it.
constexpr auto kDeadline = 60s;

const QString kBusConfig
    = QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <policy context="default">
    <allow send_destination="*"/>
    <allow own="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)");

// The agent program under the offscreen platform with folders, buses and endpoints of its own: a private
// session bus on which a stand-in of the user's service manager says whether the graphical session is
// stopping, no system bus, and every VANTREL_* folder in a temporary tree.
class AgentProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        for (const char* folder :
            {"home", "config", "data", "cache", "runtime", "app", "daemon-state", "daemon-runtime", "machine-units"})
            ASSERT_TRUE(QDir().mkpath(path(folder)));
        // A runtime directory is expected to be open to its owner alone, and mkpath does not see
        // to that.
        QFile::setPermissions(
            path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        setActiveState("active");
        startBus();
        // A failed ASSERT inside startBus returns from that function only, so its result is
        // checked again here before the address is used.
        ASSERT_FALSE(m_busAddress.isEmpty());
        m_systemd = std::make_unique<ServerProcess>(
            QStringLiteral(VANTREL_FAKE_USER_SYSTEMD), QStringList {m_busAddress, path("active-state")});
        ASSERT_TRUE(m_systemd->start());
    }

    void TearDown() override
    {
        m_systemd.reset();
        m_bus.kill();
        m_bus.waitForFinished();
    }

    QString path(const char* relative) const { return m_root.filePath(QString::fromUtf8(relative)); }

    // Rewrites the whole file. It is closed, and so flushed, when the function returns, so the new
    // state is on disk before the caller's next step.
    void setActiveState(const char* state)
    {
        QFile file(path("active-state"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(state);
    }

    void startBus()
    {
        QFile config(path("bus.conf"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write(kBusConfig.arg(path("bus")).toUtf8());
        config.close();
        // With --nofork the daemon stays this process's child, so TearDown can kill it. It prints
        // its address to standard output, from where it is read once a full line has come.
        m_bus.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1")});
        ASSERT_TRUE(m_bus.waitForStarted());
        ASSERT_TRUE(spinUntil([&] { return m_bus.canReadLine(); }, kDeadline));
        m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // keys() returns a list of its own, so removing entries during the loop is fine. Variables
        // from the developer's shell would otherwise reach the agent.
        for (const QString& name : environment.keys()) {
            if (name.startsWith(QLatin1String("VANTREL_")) || name.startsWith(QLatin1String("XCTest")))
                environment.remove(name);
        }
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Everything points into the temporary tree or at the loopback address, so a run touches
        // neither the user's own files nor a real server. The system bus path names a socket the
        // fixture does not create.
        const std::pair<const char*, QString> values[] = {
            {"QT_QPA_PLATFORM", QStringLiteral("offscreen")},
            {"HOME", path("home")},
            {"XDG_CONFIG_HOME", path("config")},
            {"XDG_DATA_HOME", path("data")},
            {"XDG_CACHE_HOME", path("cache")},
            {"XDG_RUNTIME_DIR", path("runtime")},
            {"DBUS_SESSION_BUS_ADDRESS", m_busAddress},
            {"DBUS_SYSTEM_BUS_ADDRESS", QStringLiteral("unix:path=") + path("no-system-bus")},
            {"VANTREL_WEB_ORIGIN", QStringLiteral("http://127.0.0.1:9")},
            {"VANTREL_REALTIME_GATEWAY", QStringLiteral("127.0.0.1:9")},
            {"VANTREL_CRASH_REPORT_ENDPOINT", QStringLiteral("http://127.0.0.1:9/")},
            {"VANTREL_DAEMON_STATE_DIR", path("daemon-state")},
            {"VANTREL_DAEMON_RUNTIME_DIR", path("daemon-runtime")},
            {"VANTREL_MANAGED_CONFIG", path("managed.json")},
            {"VANTREL_APP_FOLDER", path("app")},
            {"VANTREL_INSTALL_MARKER", path("install-in-progress")},
            {"VANTREL_MACHINE_USER_UNIT_DIR", path("machine-units")},
            {"VANTREL_MACHINE_AUTOSTART_DIR", path("machine-autostart")},
        };
        for (const auto& [name, value] : values)
            environment.insert(QString::fromUtf8(name), value);
        return environment;
    }

    void startAgent(QProcess& agent, const QStringList& arguments = {}) const
    {
        agent.setProcessEnvironment(environment());
        agent.start(QStringLiteral(VANTREL_AGENT_PROGRAM), arguments);
        ASSERT_TRUE(agent.waitForStarted());
    }

    // The launch work has run once the login item exists: it is written right after the instance lock.
    bool launched() const
    {
        return QFileInfo::exists(
            path("config") + QStringLiteral("/autostart/ai.vantrel.Vantrel-Desktop-Agent.desktop"));
    }

    QTemporaryDir m_root;
    QProcess m_bus;
    QString m_busAddress;
    std::unique_ptr<ServerProcess> m_systemd;
};

// One long scenario, because each step needs the agent that the first one started: launch, second
// copies, the missing tray, a refused quit and a granted one.
TEST_F(AgentProgram, RunsWithoutATrayRefusesASecondInstanceAndEndsWithItsSession)
{
    QProcess agent;
    startAgent(agent);
    // The wait also ends when the agent dies, so a failed start shows at once with its error
    // output and not after the full deadline. The next check tells the two endings apart.
    ASSERT_TRUE(spinUntil([&] { return launched() || agent.state() == QProcess::NotRunning; }, kDeadline))
        << agent.readAllStandardError().toStdString();
    ASSERT_EQ(agent.state(), QProcess::Running) << agent.readAllStandardError().toStdString();

    // A copy the user starts tells the running agent before it ends; one the system starts says nothing.
    const QString reopenSocket = path("runtime") + QStringLiteral("/vantrel/reopen.sock");
    EXPECT_TRUE(QFileInfo::exists(reopenSocket));
    for (const QStringList& arguments : {QStringList {}, QStringList {QStringLiteral("--launched-by-system")}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        QProcess second;
        startAgent(second, arguments);
        ASSERT_TRUE(second.waitForFinished(int(std::chrono::milliseconds(kDeadline).count())));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        const QString secondErrors = QString::fromUtf8(second.readAllStandardError());
        EXPECT_EQ(second.exitCode(), 0) << secondErrors.toStdString();
        EXPECT_FALSE(secondErrors.contains(QStringLiteral("no system tray is available")))
            << "a copy that ends itself makes no scenes";
        EXPECT_FALSE(secondErrors.contains(QStringLiteral("reopen"))) << secondErrors.toStdString();
    }
    EXPECT_EQ(agent.state(), QProcess::Running);
    // No tray came within the grace a panel gets at login.
    QString errors;
    // Each read empties the error buffer, so the pieces are collected in errors. The later check
    // for exactly one tray line needs the whole output.
    EXPECT_TRUE(spinUntil(
        [&] {
            errors += QString::fromUtf8(agent.readAllStandardError());
            return errors.contains(QStringLiteral("no system tray is available"));
        },
        kDeadline));

    // A plain SIGTERM is an ordinary quit, which the agent refuses once it has asked whether the session ends.
    agent.terminate();
    ASSERT_TRUE(m_systemd->waitForLine(QStringLiteral("ActiveState active")));
    EXPECT_FALSE(agent.waitForFinished(500));

    // The state has to change before the second signal, because the agent asks again when that
    // arrives.
    setActiveState("deactivating");
    agent.terminate();
    ASSERT_TRUE(agent.waitForFinished(int(std::chrono::milliseconds(kDeadline).count())));
    // Picks up what was written after the last read, so the checks below cover the whole run.
    errors += QString::fromUtf8(agent.readAllStandardError());
    EXPECT_EQ(agent.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(agent.exitCode(), 0) << errors.toStdString();
    EXPECT_EQ(errors.count(QStringLiteral("no system tray is available")), 1) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("reopen"))) << errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(reopenSocket)) << "the agent leaves its socket behind";
}

} // namespace
