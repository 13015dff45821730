/*
 * Checks how the removal of the agent's folder is recognised and what is decided after it. Two
 * tables cover the pure functions for trash paths and verdicts; the other tests move, delete and
 * replace a real folder under a live watcher. File system events arrive in real time through the
 * event loop, while the settle wait and the installer polling sleep on a virtual clock. A test
 * must therefore wait until the watcher is asleep before it advances the clock, or the advance
 * would pass before there is a sleep to end.
 */
#include "agent/shell/app_removal_watcher.h"
#include "tests/agent/shell/shell_fixture.h"
#include "tests/support/run_task.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstdio>

using namespace vantrel;
using namespace std::chrono_literals;
using test::ShellHome;
using Kind = AppRemovalWatcher::Verdict::Kind;
using AfterRemoval = AppRemovalWatcher::AfterRemoval;

namespace {

TEST(IsInTrash, RecognisesTheTrashFoldersOnly)
{
    // Passed in explicitly, so the result does not depend on the HOME of whoever runs the test.
    const QString homeTrash = QStringLiteral("/home/u/.local/share/Trash");
    struct Case
    {
        const char* name;
        const char* path;
        bool inTrash;
    };
    // Trash names count only as whole path components, and the per-user form needs a number:
    // ".Trash-1000" matches, ".Trash-" does not. The home trash matches itself and what lies below
    // it, but "Trashcan", which merely starts with the same letters, stays outside.
    const Case cases[] = {
        {"home trash", "/home/u/.local/share/Trash/files/vantrel", true},
        {"home trash itself", "/home/u/.local/share/Trash", true},
        {"per-user trash of a volume", "/media/disk/.Trash-1000/files/vantrel", true},
        {"shared trash of a volume", "/media/disk/.Trash/1000/files/vantrel", true},
        {"the other platform's form", "/Volumes/x/.Trashes/501/vantrel", true},
        {"ordinary folder", "/opt/vantrel", false},
        {"a folder named Trash elsewhere", "/home/u/Trash/vantrel", false},
        {"name only contains a trash name", "/opt/my.Trash/vantrel", false},
        {"longer name after the trash name", "/opt/.Trashes-old/vantrel", false},
        {"trash form without a uid", "/media/disk/.Trash-/vantrel", false},
        {"sibling of the home trash", "/home/u/.local/share/Trashcan/vantrel", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isInTrash(QString::fromUtf8(c.path), homeTrash), c.inTrash);
    }
}

TEST(RemovalVerdict, Table)
{
    ShellHome home; // the home trash of `isInTrash` follows HOME
    const QString watched = QStringLiteral("/opt/vantrel");
    const QString trashed = home.home() + QStringLiteral("/.local/share/Trash/files/vantrel");
    struct Case
    {
        const char* name;
        bool deleted;
        std::optional<QString> current;
        AppRemovalWatcher::Verdict verdict;
    };
    // The first row passes the watched path as the current one and still expects removed, so the
    // deleted flag outranks the path. "/opt//vantrel/" equals "/opt/vantrel" once cleaned and
    // counts as in place. Only a moved verdict carries a path, the new location.
    const Case cases[] = {
        {"deleted", true, watched, {Kind::removed, {}}},
        {"current path unreadable", false, std::nullopt, {Kind::removed, {}}},
        {"in place", false, watched, {Kind::stillInPlace, {}}},
        {"in place, written loosely", false, QStringLiteral("/opt//vantrel/"), {Kind::stillInPlace, {}}},
        {"into the home trash", false, trashed, {Kind::removed, {}}},
        {"elsewhere", false, QStringLiteral("/srv/vantrel"), {Kind::moved, QStringLiteral("/srv/vantrel")}},
        {"renamed", false, QStringLiteral("/opt/vantrel-old"), {Kind::moved, QStringLiteral("/opt/vantrel-old")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppRemovalWatcher::removalVerdict(c.deleted, watched, c.current), c.verdict);
    }
}

// A real application folder in a temporary tree, watched with inotify; time runs on a virtual clock.
class AppRemovalWatcherTest : public ::testing::Test
{
protected:
    // The order matters: the marker variable is set before the watcher is built, and the folder
    // exists before watching starts, since a missing folder is refused. ASSERT_TRUE in SetUp also
    // keeps the test body from running when the watch could not be set up.
    void SetUp() override
    {
        // Points the install marker into the temporary tree, so an installation on the machine
        // itself cannot delay a decision.
        qputenv("VANTREL_INSTALL_MARKER", QFile::encodeName(marker()));
        makeAgentFolder(folder());
        m_watcher = std::make_unique<AppRemovalWatcher>(folder(), 3s, AppRemovalWatcher::isInstallInProgress, &m_clock);
        ASSERT_TRUE(m_watcher->startWatching([this](AfterRemoval decision) { m_decisions.append(decision); }));
    }

    QString folder() const { return m_home.root() + QStringLiteral("/opt/vantrel"); }
    QString marker() const { return m_home.root() + QStringLiteral("/install-in-progress"); }
    QString homeTrash() const { return m_home.home() + QStringLiteral("/.local/share/Trash/files"); }

    // Builds both the first installation and, in the replacement tests, the new one at the same
    // path.
    static void makeAgentFolder(const QString& path)
    {
        const QString program = path + QStringLiteral("/VantrelDesktopAgent");
        ShellHome::write(program, "#!/bin/sh\n");
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    static bool move(const QString& from, const QString& to)
    {
        // A rename does not create the target's parent folder, so it is made first.
        QDir().mkpath(QFileInfo(to).path());
        return QDir().rename(from, to);
    }

    // Lets the watcher see what happened; answers whether a removal started the settle wait.
    bool settling()
    {
        // Handles events that have already arrived and does not wait for late ones, which suits
        // the tests that expect no settle wait.
        test::drainEvents();
        return m_clock.pendingSleeps() == 1;
    }
    // Waits up to five real seconds for the removal event to come through. The virtual clock
    // stands still meanwhile, so the settle time is still whole when this returns.
    bool waitForSettling()
    {
        return test::spinUntil([this] { return m_clock.pendingSleeps() == 1; }, std::chrono::seconds(5));
    }

    ShellHome m_home;
    // Declared before the watcher, which holds a pointer to it, so the clock is destroyed after
    // the watcher.
    VirtualClock m_clock;
    std::unique_ptr<AppRemovalWatcher> m_watcher;
    QList<AfterRemoval> m_decisions;
};

TEST_F(AppRemovalWatcherTest, ThrownIntoTheTrashUninstallsAfterSettling)
{
    ASSERT_TRUE(move(folder(), homeTrash() + QStringLiteral("/vantrel")));
    ASSERT_TRUE(waitForSettling());

    // 2999 ms is one short of the 3 s settle time; the next millisecond completes it and brings
    // the decision.
    m_clock.advance(2999ms);
    EXPECT_TRUE(m_decisions.isEmpty());
    m_clock.advance(1ms);
    EXPECT_EQ(m_decisions, QList {AfterRemoval::uninstall});
}

TEST_F(AppRemovalWatcherTest, MovesAndRenamesOutsideATrashAreIgnored)
{
    const QString renamed = m_home.root() + QStringLiteral("/opt/vantrel-renamed");
    ASSERT_TRUE(move(folder(), renamed));
    EXPECT_FALSE(settling());
    ASSERT_TRUE(move(renamed, m_home.root() + QStringLiteral("/srv/vantrel")));
    EXPECT_FALSE(settling());
    // Moves the folder back to its first path, so the last move below starts from where the watch
    // began.
    ASSERT_TRUE(move(m_home.root() + QStringLiteral("/srv/vantrel"), folder()));
    EXPECT_FALSE(settling());
    EXPECT_TRUE(m_decisions.isEmpty());

    // Still watched after all that, wherever it went.
    ASSERT_TRUE(move(folder(), m_home.root() + QStringLiteral("/opt/.Trash-0/files/vantrel")));
    ASSERT_TRUE(waitForSettling());
    m_clock.advance(3s);
    EXPECT_EQ(m_decisions, QList {AfterRemoval::uninstall});
}

TEST_F(AppRemovalWatcherTest, DeletedOutrightUninstallsOnce)
{
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    ASSERT_TRUE(waitForSettling());
    m_clock.advance(3s);
    EXPECT_EQ(m_decisions, QList {AfterRemoval::uninstall});

    // The watcher is done: a new folder that goes away again changes nothing.
    makeAgentFolder(folder());
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    EXPECT_FALSE(settling());
    // 600 s is as long as an installer is waited for, so a decision that was merely delayed would
    // show up by now.
    m_clock.advance(600s);
    EXPECT_EQ(m_decisions.size(), 1);
}

TEST_F(AppRemovalWatcherTest, ReplacementWithoutMarkerRelaunchesAfterSettling)
{
    // The folder is gone and rebuilt before the watcher handles an event. The removal still starts
    // the settle wait, and the decision follows from what is in place at its end.
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    makeAgentFolder(folder());
    ASSERT_TRUE(waitForSettling());
    m_clock.advance(3s);
    EXPECT_EQ(m_decisions, QList {AfterRemoval::relaunchReplacement});
}

TEST_F(AppRemovalWatcherTest, ReplacementWaitsForTheInstallerToFinish)
{
    ShellHome::write(marker());
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    ASSERT_TRUE(waitForSettling());
    m_clock.advance(3s);
    // With the 3 s of settling this makes 13 s with the marker present, far beyond the point where
    // a removal without a marker is decided.
    for (int poll = 0; poll < 5; ++poll)
        m_clock.advance(2s);
    EXPECT_TRUE(m_decisions.isEmpty()) << "decided while the installer runs";

    makeAgentFolder(folder());
    QFile::remove(marker());
    // The next poll finds the marker gone and the program back, which means a replacement and not
    // an uninstall.
    m_clock.advance(2s);
    EXPECT_EQ(m_decisions, QList {AfterRemoval::relaunchReplacement});
}

TEST_F(AppRemovalWatcherTest, InstallerThatNeverFinishesIsWaitedForAtMostTenMinutes)
{
    ShellHome::write(marker());
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    ASSERT_TRUE(waitForSettling());
    m_clock.advance(3s);
    // The ten minutes count from the end of the settle wait: 3 s + 598 s leaves 2 s of the 600 s,
    // and the next advance uses them up.
    m_clock.advance(598s);
    EXPECT_TRUE(m_decisions.isEmpty());
    m_clock.advance(2s);
    EXPECT_EQ(m_decisions, QList {AfterRemoval::uninstall}) << "nothing of the agent is in place";
}

// What a package manager does: the new program is written beside the old one, a backup link of the old one
// is made, and the new one is renamed over it; the folder itself stays.
TEST_F(AppRemovalWatcherTest, ProgramReplacedInPlaceRelaunchesOnceTheInstallIsDone)
{
    ShellHome::write(marker());
    const QString program = folder() + QStringLiteral("/VantrelDesktopAgent");
    ShellHome::write(program + QStringLiteral(".dpkg-new"), "#!/bin/sh\n# new build\n");
    QFile::setPermissions(
        program + QStringLiteral(".dpkg-new"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(QFile::link(program, program + QStringLiteral(".dpkg-tmp")));
    EXPECT_FALSE(settling()) << "other names in the folder concern nobody";
    // Uses the system call because QFile::rename refuses to overwrite an existing file, and
    // replacing the program in one step is the point here.
    ASSERT_EQ(::rename(QFile::encodeName(program + QStringLiteral(".dpkg-new")).constData(),
                  QFile::encodeName(program).constData()),
        0);
    ASSERT_TRUE(waitForSettling());

    m_clock.advance(3s);
    m_clock.advance(2s);
    EXPECT_TRUE(m_decisions.isEmpty()) << "decided while the installer runs";
    QFile::remove(marker());
    // One more poll after the marker is gone is enough to decide.
    m_clock.advance(2s);
    EXPECT_EQ(m_decisions, QList {AfterRemoval::relaunchReplacement});
}

TEST_F(AppRemovalWatcherTest, ProgramRemovedFromTheFolderUninstalls)
{
    ShellHome::write(folder() + QStringLiteral("/README"));
    QFile::remove(folder() + QStringLiteral("/README"));
    EXPECT_FALSE(settling());
    // The folder itself stays and is merely empty. Losing the program counts as a removal, whereas
    // README coming and going did not.
    ASSERT_TRUE(QFile::remove(folder() + QStringLiteral("/VantrelDesktopAgent")));
    ASSERT_TRUE(waitForSettling());
    m_clock.advance(3s);
    EXPECT_EQ(m_decisions, QList {AfterRemoval::uninstall});
}

TEST(AppRemovalWatcher, MissingFolderIsNotWatched)
{
    ShellHome home;
    VirtualClock clock;
    // The installer check is fixed to false, as this test never gets as far as waiting for one.
    AppRemovalWatcher watcher(
        home.root() + QStringLiteral("/none"), 3s, [] { return false; }, &clock);
    EXPECT_FALSE(watcher.startWatching([](AfterRemoval) {}));
}

} // namespace
