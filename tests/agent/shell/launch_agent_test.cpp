/*
 * Checks the two texts that start the agent, a systemd user unit and a desktop autostart entry,
 * and the object that installs, hands over to and removes them. File effects land in a temporary
 * home, while requests to the service manager go to a fake that records them in order. The tests
 * therefore compare files on disk on one side and the list of calls on the other. A ShellHome has
 * to exist before a path is looked up, because it sets the environment that the paths come from.
 */
#include "agent/shell/agent_paths.h"
#include "agent/shell/launch_agent.h"
#include "core/kit/build_settings.h"
#include "platform/user_units/fake_user_service_manager.h"
#include "tests/agent/shell/shell_fixture.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vantrel;
using test::ShellHome;

namespace {

// No test here creates this program; the path serves only as text to be written into the unit and
// the login item.
const QString kExecutable = QStringLiteral("/opt/vantrel/VantrelDesktopAgent");

// Built from the build settings, so the expected Documentation line follows whatever origin the
// build uses.
const QString kHelpPage = QLatin1String(build::kWebOrigin) + QLatin1String(build::kExtensionHelpPath);

// The unit starts the agent with the graphical session and again after a crash; the login item is for sessions
// that run no graphical session units, and only while the program is installed.
TEST(LaunchAgentText, UnitRestartsTheAgentAfterAFailureAndTheLoginItemStandsBackForIt)
{
    // The whole text is compared, so a line that is added, dropped or moved fails here and not
    // first in a user's session.
    EXPECT_EQ(launchAgentUnitText(kExecutable),
        QStringLiteral("[Unit]\n"
                       "Description=Vantrel Desktop Agent\n"
                       "Documentation=%1\n"
                       "PartOf=graphical-session.target\n"
                       "After=graphical-session.target\n"
                       "\n"
                       "[Service]\n"
                       "ExecStart=\"/opt/vantrel/VantrelDesktopAgent\" --launched-by-system\n"
                       "Restart=on-failure\n"
                       "\n"
                       "[Install]\n"
                       "WantedBy=graphical-session.target\n")
            .arg(kHelpPage));
    // TryExec takes a bare path, while Exec takes a command line with quoting of its own, so the
    // same program is written in two ways.
    EXPECT_EQ(loginItemText(kExecutable),
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Vantrel Desktop Agent\n"
        "TryExec=/opt/vantrel/VantrelDesktopAgent\n"
        "Exec=\"/opt/vantrel/VantrelDesktopAgent\" --launched-by-system\n"
        "NoDisplay=true\n"
        "X-systemd-skip=true\n"
        "X-GNOME-HiddenUnderSystemd=true\n");
}

TEST(LaunchAgentText, SpecialCharactersOfThePathStayLiteral)
{
    struct Case
    {
        const char* name;
        const char* path;
        const char* execStart;
        const char* exec;
        const char* tryExec;
    };
    // The three places escape differently. In the unit, % and $ are doubled, so
    // /opt/50%$HOME/agent becomes /opt/50%%$$HOME/agent. Exec is unescaped twice, first as a
    // string value and then as a quoted argument, so $ and the quote each get two backslashes in
    // the file and a backslash becomes four. TryExec is unescaped once, as a string value: its
    // backslash is doubled, and %, $ and the quote stay as they are.
    const Case cases[] = {
        {"blank, ampersand and angle bracket", "/opt/a b&<c>/agent", "\"/opt/a b&<c>/agent\"", "\"/opt/a b&<c>/agent\"",
            "/opt/a b&<c>/agent"},
        {"specifier and variable signs", "/opt/50%$HOME/agent", "\"/opt/50%%$$HOME/agent\"",
            "\"/opt/50%%\\\\$HOME/agent\"", "/opt/50%$HOME/agent"},
        {"quote and backslash", "/opt/a\"b\\c/agent", "\"/opt/a\\\"b\\\\c/agent\"", "\"/opt/a\\\\\"b\\\\\\\\c/agent\"",
            "/opt/a\"b\\\\c/agent"},
        {"line break cannot start a new key", "/opt/a\nb/agent", "\"/opt/a\\x0ab/agent\"", "\"/opt/a\\nb/agent\"",
            "/opt/a\\nb/agent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QString::fromUtf8(c.path);
        // The line breaks around the expected text tie it to one complete line, so extra
        // characters before or after the value fail the check.
        EXPECT_TRUE(launchAgentUnitText(path).contains(
            QStringLiteral("\nExecStart=%1 --launched-by-system\n").arg(QString::fromUtf8(c.execStart))));
        EXPECT_TRUE(loginItemText(path).contains(
            QStringLiteral("\nExec=%1 --launched-by-system\n").arg(QString::fromUtf8(c.exec))));
        EXPECT_TRUE(loginItemText(path).contains(QStringLiteral("\nTryExec=%1\n").arg(QString::fromUtf8(c.tryExec))));
        // A line break copied raw from the path would raise the count and let the rest of the path
        // be read as a line of its own. Comparing with the text for a plain path avoids fixing the
        // number here.
        EXPECT_EQ(launchAgentUnitText(path).count(u'\n'), launchAgentUnitText(kExecutable).count(u'\n'));
        EXPECT_EQ(loginItemText(path).count(u'\n'), loginItemText(kExecutable).count(u'\n'));
    }
}

// The inode shows whether a path still leads to the same file, which equal contents alone cannot
// show.
struct Snapshot
{
    QByteArray bytes;
    ino_t inode = 0;
};

Snapshot snapshot(const QString& path)
{
    // The braces zero the struct, so a path that cannot be examined gives inode 0 together with
    // empty bytes.
    struct stat status
    {
    };
    ::stat(QFile::encodeName(path).constData(), &status);
    return {ShellHome::read(path), status.st_ino};
}

TEST(LaunchAgent, WritesOnlyWhatDiffersAndReloadsWithoutStopping)
{
    ShellHome home;
    FakeUserServiceManager services;
    LaunchAgent agent(services);
    // Both locations are spelled out here and not asked from agentPathLocation(), so this test
    // also fixes where the files lie and what they are called.
    const QString unit = home.home() + QStringLiteral("/.config/systemd/user/ai.vantrel.desktop-agent.service");
    const QString entry = home.home() + QStringLiteral("/.config/autostart/ai.vantrel.Vantrel-Desktop-Agent.desktop");

    agent.install(kExecutable);
    EXPECT_EQ(ShellHome::read(unit), launchAgentUnitText(kExecutable).toUtf8());
    EXPECT_EQ(ShellHome::read(entry), loginItemText(kExecutable).toUtf8());
    struct stat status
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(unit).constData(), &status), 0);
    // The mask 07777 drops the file type but keeps the set-id and sticky bits, so one of those
    // would fail the comparison as well.
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    // systemd keeps working with the definition it has loaded until it is told to reload, so a
    // changed unit file needs the reload. The list also fixes that it comes before the enable.
    const QStringList reload {"reload", "enable ai.vantrel.desktop-agent.service"};
    EXPECT_EQ(services.calls(), reload);

    // Identical texts are left alone (same file, not a rewrite), but the unit is still reloaded.
    const auto unitBefore = snapshot(unit);
    const auto entryBefore = snapshot(entry);
    agent.install(kExecutable);
    EXPECT_EQ(snapshot(unit).inode, unitBefore.inode);
    EXPECT_EQ(snapshot(entry).inode, entryBefore.inode);
    // The fake keeps adding to one list, so two installs show the same pair of calls twice.
    EXPECT_EQ(services.calls(), reload + reload);

    // Another program path, or an older layout, is rewritten.
    const QString moved = QStringLiteral("/opt/other/VantrelDesktopAgent");
    agent.install(moved);
    EXPECT_EQ(ShellHome::read(unit), launchAgentUnitText(moved).toUtf8());
    EXPECT_EQ(ShellHome::read(entry), loginItemText(moved).toUtf8());
    ShellHome::write(unit, "[Service]\nExecStart=/old\n");
    agent.install(kExecutable);
    EXPECT_EQ(ShellHome::read(unit), launchAgentUnitText(kExecutable).toUtf8());
    // Searches the calls of all four installs. A stop among them could end an agent that is
    // installing from inside that very unit.
    EXPECT_FALSE(services.calls().join(u' ').contains(QStringLiteral("stop")));
}

// Each of the package's twins replaces this user's copy, so that one entry and one unit start the agent.
TEST(LaunchAgent, PackagedTwinsReplaceTheUsersCopies)
{
    struct Case
    {
        const char* name;
        bool machineUnit;
        bool machineLoginItem;
    };
    const Case cases[] = {
        {"unit and login item", true, true},
        {"unit only", true, false},
        {"login item only", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShellHome home;
        FakeUserServiceManager services;
        LaunchAgent agent(services);
        const QString unit = agentPathLocation(AgentPathId::userUnit);
        const QString wants = agentPathLocation(AgentPathId::userUnitWantsLink);
        const QString loginItem = agentPathLocation(AgentPathId::loginItem);
        ShellHome::write(unit);
        ShellHome::write(wants);
        // The filler that write() puts in by default differs from the real text, so the check of
        // the login item below can tell a rewritten copy from one left alone.
        ShellHome::write(loginItem);
        if (c.machineUnit)
            ShellHome::write(agentPathLocation(AgentPathId::machineUnit), launchAgentUnitText(kExecutable).toUtf8());
        if (c.machineLoginItem)
            ShellHome::write(agentPathLocation(AgentPathId::machineLoginItem), loginItemText(kExecutable).toUtf8());

        agent.install(kExecutable);

        // The unit and its wants link depend on the packaged unit alone, and the login item on the
        // packaged login item alone. In the row "unit only" the first two files go and the third
        // is rewritten.
        EXPECT_EQ(QFileInfo::exists(unit), !c.machineUnit);
        EXPECT_EQ(QFileInfo::exists(wants), !c.machineUnit);
        // read() gives empty bytes for a file that does not exist, which is how a removed login
        // item shows here.
        EXPECT_EQ(ShellHome::read(loginItem), c.machineLoginItem ? QByteArray() : loginItemText(kExecutable).toUtf8());
        // With a packaged unit, install() asks the service manager for nothing, not even a reload.
        EXPECT_EQ(services.calls().isEmpty(), c.machineUnit) << services.calls().join(u',').toStdString();
    }
}

// A copy that the system started outside the unit asks the service manager for the unit, with the session's
// display; the unit's own copy never does.
TEST(LaunchAgent, HandsOverToTheUnitOnlyFromOutsideIt)
{
    struct Case
    {
        const char* name;
        QString runningUnit;
        bool unitStarts;
        // False both when the start fails and when no start is needed; the recorded calls tell the
        // two apart, since a failed start is still in the list.
        bool handedOver;
        QStringList calls;
    };
    const QString start = QStringLiteral(
        "start ai.vantrel.desktop-agent.service with DISPLAY WAYLAND_DISPLAY XAUTHORITY XDG_CURRENT_DESKTOP "
        "XDG_SESSION_TYPE DBUS_SESSION_BUS_ADDRESS");
    const Case cases[] = {
        {"outside any unit", {}, true, true, {start}},
        {"in another unit (a session's scope)", QStringLiteral("app-gnome-agent-1.scope"), true, true, {start}},
        {"the unit cannot start", {}, false, false, {start}},
        {"in the unit", QStringLiteral("ai.vantrel.desktop-agent.service"), true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUserServiceManager services;
        services.runningUnit = c.runningUnit;
        services.unitStarts = c.unitStarts;
        EXPECT_EQ(LaunchAgent(services).handOverToUnit(), c.handedOver);
        EXPECT_EQ(services.calls(), c.calls);
    }
}

TEST(LaunchAgent, NoProgramPathWritesNoUnit)
{
    ShellHome home;
    FakeUserServiceManager services;
    // Without a program path there is nothing to start, so install() must stop before it writes
    // either file or calls the service manager.
    LaunchAgent(services).install(QString());
    EXPECT_FALSE(QFileInfo::exists(agentPathLocation(AgentPathId::userUnit)));
    EXPECT_FALSE(QFileInfo::exists(agentPathLocation(AgentPathId::loginItem)));
    EXPECT_TRUE(services.calls().isEmpty());
}

TEST(LaunchAgent, UnregisteringRemovesBothAndStopsOnlyWhenAsked)
{
    for (const bool bootout : {false, true}) {
        SCOPED_TRACE(bootout);
        ShellHome home;
        FakeUserServiceManager services;
        LaunchAgent agent(services);
        agent.install(kExecutable);
        // install() has made calls of its own by now; what follows this position in the list
        // belongs to unregistering.
        const qsizetype before = services.calls().size();

        agent.unregisterLoginItem(bootout);

        EXPECT_FALSE(QFileInfo::exists(agentPathLocation(AgentPathId::loginItem)));
        EXPECT_FALSE(QFileInfo::exists(agentPathLocation(AgentPathId::userUnit)));
        // Both files are gone in either case, so the flag decides only about the stop. Without it
        // the list stays empty, which keeps a running agent alive.
        EXPECT_EQ(services.calls().mid(before),
            bootout ? QStringList {"stop ai.vantrel.desktop-agent.service"} : QStringList {});
    }
}

} // namespace
