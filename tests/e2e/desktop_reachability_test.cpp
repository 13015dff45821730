// The agent program on an X display of its own, as a desktop user meets it: without a tray, where the
// application entry is the only way back to the popover, and with a StatusNotifierItem host (a fake panel on
// the session bus) that lists the item by the product's name and says where to open. The popover is found by
// its window on the display. VANTREL_E2E_SHOTS names a folder for screenshots of what the tests saw.
#include "agent/session/standard_defaults.h"
#include "core/kit/build_settings.h"
#include "tests/support/fake_status_notifier_watcher.h"
#include "tests/support/private_bus.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace vantrel {
namespace {

constexpr QSize kScreen {1366, 768};
constexpr QSize kPopover {400, 660};
// Under the sanitizers a cold start of the agent takes a while on a loaded machine; only a hang reaches this.
constexpr auto kPatience = 120s;

class DesktopReachabilityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool"}) {
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        }
        if (m_bus.address().isEmpty())
            GTEST_SKIP() << "dbus-daemon is not available";
        ASSERT_TRUE(m_home.isValid());
        startDisplay();
        ASSERT_FALSE(m_display.isEmpty());
        ASSERT_TRUE(QDir().mkpath(path(u"run"_s)));
        QFile::setPermissions(path(u"run"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // The agent was linked before: the daemon holds the session (here nothing answers for it).
        QSettings defaults(path(u".config/vantrel/defaults.ini"_s), QSettings::IniFormat);
        defaults.setValue(defaults_keys::kLaunchIsLinked, true);
        defaults.setValue(defaults_keys::kLaunchShowsMain, true);
        defaults.sync();
    }

    void TearDown() override
    {
        if (m_agent) {
            // Ordinary ends are refused by the agent's quit policy.
            m_agent->kill();
            m_agent->waitForFinished();
        }
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.terminate();
            if (!m_xvfb.waitForFinished(10'000))
                m_xvfb.kill();
        }
    }

    QString path(const QString& relative) const { return m_home.filePath(relative); }

    void startDisplay()
    {
        for (int number = 200 + ::getpid() % 300; number < 1000; ++number) {
            if (QFile::exists(u"/tmp/.X%1-lock"_s.arg(number)))
                continue;
            m_xvfb.start(u"Xvfb"_s,
                {u":%1"_s.arg(number), u"-screen"_s, u"0"_s, u"%1x%2x24"_s.arg(kScreen.width()).arg(kScreen.height()),
                    u"-nolisten"_s, u"tcp"_s});
            if (!m_xvfb.waitForStarted())
                return;
            if (test::spinUntil([&] {
                    return QFile::exists(u"/tmp/.X11-unix/X%1"_s.arg(number)) || m_xvfb.state() == QProcess::NotRunning;
                })
                && m_xvfb.state() == QProcess::Running) {
                m_display = u":%1"_s.arg(number);
                return;
            }
        }
    }

    // A desktop session's environment: the display, the session bus, the user's folders; the service and the
    // daemon unreachable.
    QProcessEnvironment desktopEnvironment() const
    {
        QProcessEnvironment environment;
        const QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
        for (const QString& name : {u"PATH"_s, u"LSAN_OPTIONS"_s, u"UBSAN_OPTIONS"_s}) {
            if (inherited.contains(name))
                environment.insert(name, inherited.value(name));
        }
        // libxkbcommon-x11 hands strndup key names that end at their length, not at a NUL, which the strict
        // string check reads past.
        if (inherited.contains(u"ASAN_OPTIONS"_s))
            environment.insert(u"ASAN_OPTIONS"_s, inherited.value(u"ASAN_OPTIONS"_s) + u":strict_string_checks=0"_s);
        environment.insert(u"HOME"_s, m_home.path());
        environment.insert(u"XDG_RUNTIME_DIR"_s, path(u"run"_s));
        environment.insert(u"XDG_CONFIG_HOME"_s, path(u".config"_s));
        environment.insert(u"XDG_DATA_HOME"_s, path(u".local/share"_s));
        environment.insert(u"DISPLAY"_s, m_display);
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_bus.address());
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"VANTREL_WEB_ORIGIN"_s, u"http://127.0.0.1:9"_s);
        environment.insert(u"VANTREL_REALTIME_GATEWAY"_s, u"127.0.0.1:9"_s);
        environment.insert(u"VANTREL_CRASH_REPORT_ENDPOINT"_s, u"http://127.0.0.1:9/"_s);
        environment.insert(u"VANTREL_DAEMON_RUNTIME_DIR"_s, path(u"daemon"_s));
        environment.insert(u"VANTREL_APP_FOLDER"_s, QFileInfo(QStringLiteral(VANTREL_AGENT)).absolutePath());
        environment.insert(u"VANTREL_MANAGED_CONFIG"_s, path(u"managed.json"_s));
        environment.insert(u"VANTREL_MACHINE_USER_UNIT_DIR"_s, path(u"machine-units"_s));
        environment.insert(u"VANTREL_INSTALL_MARKER"_s, path(u"install-in-progress"_s));
        return environment;
    }

    // The agent as autostart starts it at login: it shows nothing until it is asked to.
    void startAgentAtLogin()
    {
        m_agent = std::make_unique<QProcess>();
        m_agent->setProcessEnvironment(desktopEnvironment());
        m_agent->setProcessChannelMode(QProcess::MergedChannels);
        m_agent->start(QStringLiteral(VANTREL_AGENT), {u"--launched-by-system"_s});
        ASSERT_TRUE(m_agent->waitForStarted());
        // It listens for the application entry once it holds the instance lock.
        ASSERT_TRUE(test::spinUntil(
            [&] { return QFile::exists(path(u"run/vantrel/reopen.sock"_s)) || m_agent->state() != QProcess::Running; },
            kPatience));
        ASSERT_EQ(m_agent->state(), QProcess::Running) << m_agent->readAll().toStdString();
    }

    // Opens the installed application entry, as the desktop's application search does: its Exec line, with
    // the installed program replaced by the one of this build. A second copy hands over and ends.
    void openApplicationEntry()
    {
        QFile entry(QStringLiteral(VANTREL_APPLICATION_ENTRY));
        ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
        const auto exec = QRegularExpression(u"^Exec=(.*)$"_s, QRegularExpression::MultilineOption)
                              .match(QString::fromUtf8(entry.readAll()));
        ASSERT_TRUE(exec.hasMatch());
        QStringList command = QProcess::splitCommand(exec.captured(1));
        ASSERT_FALSE(command.isEmpty());
        ASSERT_EQ(command.constFirst(), QLatin1String(build::kAgentExecutable));
        command.first() = QStringLiteral(VANTREL_AGENT);

        QProcess launch;
        launch.setProcessEnvironment(desktopEnvironment());
        launch.setProcessChannelMode(QProcess::MergedChannels);
        launch.start(command.takeFirst(), command);
        ASSERT_TRUE(launch.waitForStarted());
        ASSERT_TRUE(test::spinUntil([&] { return launch.state() == QProcess::NotRunning; }, kPatience));
        EXPECT_EQ(launch.exitCode(), 0) << launch.readAll().toStdString();
    }

    QByteArray xdotool(const QStringList& arguments) const
    {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"DISPLAY"_s, m_display);
        tool.setProcessEnvironment(environment);
        tool.start(u"xdotool"_s, arguments);
        tool.waitForFinished(30'000);
        return tool.readAllStandardOutput();
    }

    // The agent's window of the popover's width that is on the display now.
    std::optional<QRect> shownPopover() const
    {
        const QList<QByteArray> windows
            = xdotool({u"search"_s, u"--onlyvisible"_s, u"--class"_s, u"VantrelDesktopAgent"_s}).split('\n');
        for (const QByteArray& window : windows) {
            if (window.trimmed().isEmpty())
                continue;
            QMap<QString, int> shell;
            for (const QByteArray& line :
                xdotool({u"getwindowgeometry"_s, u"--shell"_s, QString::fromLatin1(window)}).split('\n')) {
                const qsizetype equals = line.indexOf('=');
                if (equals > 0)
                    shell.insert(QString::fromLatin1(line.left(equals)), line.mid(equals + 1).toInt());
            }
            const QRect geometry(
                shell.value(u"X"_s), shell.value(u"Y"_s), shell.value(u"WIDTH"_s), shell.value(u"HEIGHT"_s));
            if (geometry.width() == kPopover.width())
                return geometry;
        }
        return std::nullopt;
    }

    std::optional<QRect> waitForPopover() const
    {
        std::optional<QRect> shown;
        test::spinUntil(
            [&] {
                shown = shownPopover();
                return shown && shown->height() == kPopover.height();
            },
            kPatience);
        return shown;
    }

    void closePopover() const
    {
        xdotool({u"key"_s, u"Escape"_s});
        EXPECT_TRUE(test::spinUntil([&] { return !shownPopover(); }, kPatience));
    }

    void screenshot(const QString& name) const
    {
        const QString folder = qEnvironmentVariable("VANTREL_E2E_SHOTS");
        if (folder.isEmpty() || QStandardPaths::findExecutable(u"import"_s).isEmpty())
            return;
        QProcess::execute(
            u"import"_s, {u"-display"_s, m_display, u"-window"_s, u"root"_s, QDir(folder).filePath(name + u".png"_s)});
    }

    test::PrivateBus m_bus;
    QTemporaryDir m_home;
    QProcess m_xvfb;
    QString m_display;
    std::unique_ptr<QProcess> m_agent;
};

// Stock GNOME: no tray at all. Started at login the agent shows nothing; the application entry brings the
// popover up in the middle of the screen, and again after it was closed.
TEST_F(DesktopReachabilityTest, WithoutATrayTheApplicationEntryBringsThePopoverBack)
{
    startAgentAtLogin();
    for (int opening = 1; opening <= 2; ++opening) {
        SCOPED_TRACE(opening);
        openApplicationEntry();
        const auto popover = waitForPopover();
        ASSERT_TRUE(popover) << m_agent->readAll().toStdString();
        EXPECT_EQ(popover->size(), kPopover);
        EXPECT_LE((popover->center() - QRect(QPoint(0, 0), kScreen).center()).manhattanLength(), 2);
        screenshot(u"no-tray-popover-%1"_s.arg(opening));
        closePopover();
    }
    EXPECT_EQ(m_agent->state(), QProcess::Running);
}

// A panel with a StatusNotifierItem host at the bottom of the screen: the item is listed by the product's
// name, a click opens the popover over the place the host named, and the application entry opens it there too.
TEST_F(DesktopReachabilityTest, WithAStatusNotifierHostTheItemOpensWhereTheHostSays)
{
    QDBusConnection panelBus = m_bus.connect(u"panel"_s);
    test::FakeStatusNotifierWatcher panel(panelBus);
    ASSERT_TRUE(panel.start());
    startAgentAtLogin();
    ASSERT_TRUE(test::spinUntil([&] { return !panel.registered.isEmpty(); }, kPatience));
    const QString item = panel.registered.constLast();
    EXPECT_EQ(panel.itemProperty(item, u"Title"_s).toString(), u"Vantrel AI Blocker"_s);
    EXPECT_TRUE(panel.itemProperty(item, u"IconPixmap"_s).isValid());

    const QPoint clicked(1300, 752);
    ASSERT_TRUE(panel.callItem(item, u"Activate"_s, clicked.x(), clicked.y()));
    auto popover = waitForPopover();
    ASSERT_TRUE(popover) << m_agent->readAll().toStdString();
    EXPECT_EQ(popover->bottom() + 1 + 6, clicked.y()) << "over the item of a bottom panel";
    EXPECT_EQ(popover->right() + 1, kScreen.width()) << "kept on the screen";
    screenshot(u"status-notifier-popover"_s);
    closePopover();

    openApplicationEntry();
    popover = waitForPopover();
    ASSERT_TRUE(popover);
    EXPECT_EQ(popover->bottom() + 1 + 6, clicked.y());
    screenshot(u"status-notifier-popover-reopened"_s);
}

} // namespace
} // namespace vantrel
