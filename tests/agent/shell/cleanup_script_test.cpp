/*
 * Runs the packaged cleanup shell script as a real child process on a made-up root folder, then
 * checks which files are gone and which remain. The expected removals come from agentPaths(), the
 * agent's own table, so script and table are held to the same set of paths. The last test turns to
 * ScriptSystemCleanup and checks how the exit of a small script becomes a result. The fixture
 * needs root, because the script changes files in several users' homes.
 */
#include "agent/shell/agent_paths.h"
#include "platform/system_cleanup/script_system_cleanup.h"
#include "tests/agent/shell/shell_fixture.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace vantrel;
using test::ShellHome;

namespace {

// Relies on the build defining VANTREL_SOURCE_DIR as a string literal, which the compiler joins
// with the rest of the path.
const QString kCleanupScript = QStringLiteral(VANTREL_SOURCE_DIR "/packaging/cleanup/vantrel-cleanup.sh");
// Also the name of this user's folder under run/user in the fixture tree, so the two have to
// agree.
constexpr uid_t kNobody = 65534;

// The real cleanup script, run as root on a fixture tree through VANTREL_ROOT. Commands that would change the
// running system come first on PATH as stand-ins that note their call and fail.
class CleanupScriptTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0) {
            // Without root the tests are skipped, which is easily overlooked. A run that sets this
            // variable to 1 gets a failure instead.
            if (qEnvironmentVariableIntValue("VANTREL_TESTS_REQUIRE_ROOT") == 1)
                FAIL() << "the cleanup script runs as root";
            GTEST_SKIP() << "the cleanup script runs as root";
        }
        m_root = m_home.root() + QStringLiteral("/root");
        m_calls = m_home.root() + QStringLiteral("/system-calls");
        const QString bin = m_home.root() + QStringLiteral("/bin");
        for (const char* command : {"systemctl", "loginctl", "pkill", "kill", "killall", "pkexec", "dpkg", "apt-get"}) {
            const QString path = bin + u'/' + QLatin1String(command);
            ShellHome::write(path,
                QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> '%2'\nexit 1\n")
                    .arg(QLatin1String(command), m_calls)
                    .toUtf8());
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        }
        m_path = bin + u':' + qEnvironmentVariable("PATH");
        // A user who owns a home folder must be able to reach it.
        QFile::setPermissions(
            m_home.root(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    }

    QString path(const QString& relative) const { return m_root + u'/' + relative; }
    void file(const QString& relative) { ShellHome::write(path(relative)); }
    // Both names are relative to the fixture root. The assertion leaves only this helper when it
    // fails, not the calling test.
    void link(const QString& target, const QString& relative)
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        ASSERT_TRUE(QFile::link(path(target), path(relative)));
    }
    // QFileInfo::exists follows a symlink and is false when the target is missing, so the link is
    // asked for separately. Otherwise a leftover dangling link would pass as removed.
    bool exists(const QString& relative) const
    {
        const QFileInfo info(path(relative));
        return info.exists() || info.isSymLink();
    }

    // Every product path of the table in `home`.
    void fillHome(const QString& home)
    {
        // Reading the table means that a new user path is covered without a change here. A folder
        // entry gets a file inside, so the script has to remove a folder that is not empty.
        for (const auto& entry : agentPaths()) {
            if (entry.scope == AgentPath::Scope::user)
                file(home + u'/' + QLatin1String(entry.defaultLocation)
                    + (entry.kind == AgentPath::Kind::folder ? QStringLiteral("/content") : QString()));
        }
    }

    // Returns the script's exit code, or -1 when it did not finish within 60 seconds or was ended
    // by a signal. An exit code is never negative, so the two cannot be confused.
    int run()
    {
        QProcess script;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VANTREL_ROOT"), m_root);
        environment.insert(QStringLiteral("PATH"), m_path);
        script.setProcessEnvironment(environment);
        script.start(QStringLiteral("/bin/sh"), {kCleanupScript});
        if (!script.waitForFinished(60000))
            return -1;
        // Kept for the failure messages of the callers; it is not compared with anything.
        m_output = script.readAllStandardError() + script.readAllStandardOutput();
        return script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1;
    }

    ShellHome m_home;
    QString m_root;
    QString m_calls;
    QString m_path;
    QByteArray m_output;
};

TEST_F(CleanupScriptTest, RemovesOnlyTheProductsPathsUnderTheRoot)
{
    fillHome(QStringLiteral("home/alice"));
    fillHome(QStringLiteral("home/nobody"));
    // Decoys next to the product's paths.
    const QStringList decoys {
        "home/alice/.config/autostart/other.desktop",
        "home/alice/.config/systemd/user/other.service",
        "home/alice/.config/vantrel-notes/keep",
        "home/alice/.local/share/vantrelx/keep",
        "home/alice/.local/share/keyrings/login.keyring",
        "etc/systemd/user/other.service",
        "etc/vantrel/managed.json",
        "opt/vantrel/VantrelDesktopAgent",
    };
    for (const auto& decoy : decoys)
        file(decoy);
    // The package's files and the links its scripts made belong to the package manager.
    const QStringList packaged {
        "usr/lib/systemd/user/ai.vantrel.desktop-agent.service",
        "etc/systemd/user/graphical-session.target.wants/ai.vantrel.desktop-agent.service",
        "etc/xdg/autostart/ai.vantrel.desktop-agent.desktop",
        "etc/systemd/user/ai.vantrel.desktop-agent.service",
    };
    for (const auto& path : packaged)
        file(path);
    // bob's configuration folder points at someone else's files; carol's data folder is a symlink itself.
    file(QStringLiteral("elsewhere/config/vantrel/keep"));
    // Bears a name the script removes from a real autostart folder, so it survives only if the
    // link at home/bob/.config is not followed.
    file(QStringLiteral("elsewhere/config/autostart/ai.vantrel.Vantrel-Desktop-Agent.desktop"));
    link(QStringLiteral("elsewhere/config"), QStringLiteral("home/bob/.config"));
    file(QStringLiteral("elsewhere/data/keep"));
    link(QStringLiteral("elsewhere/data"), QStringLiteral("home/carol/.local/share/vantrel"));
    // The agent's runtime folders go; the rest of the runtime folders stays.
    file(QStringLiteral("run/user/1000/vantrel/reopen.sock"));
    file(QStringLiteral("run/user/65534/vantrel/reopen.sock"));
    file(QStringLiteral("run/user/1000/bus"));
    // A home folder without the XDG folders, and a plain file among the homes.
    QDir().mkpath(path(QStringLiteral("home/shared/documents")));
    file(QStringLiteral("home/README"));
    // nobody's own files are removed with nobody's rights.
    for (const char* folder : {"home/nobody", "run/user/65534"}) {
        // Comes after all files are created, as chown -R reaches only what exists. Both places of
        // "%1" are filled, giving "65534:65534". Alice's files keep root as their owner, so both
        // kinds of ownership are covered.
        QProcess::execute(QStringLiteral("chown"),
            {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(kNobody), path(QString::fromUtf8(folder))});
    }

    ASSERT_EQ(run(), 0) << m_output.toStdString();

    for (const auto& entry : agentPaths()) {
        SCOPED_TRACE(entry.defaultLocation);
        const QString location = QLatin1String(entry.defaultLocation);
        // Entries of another scope are passed over, because fillHome created none of them.
        if (entry.scope == AgentPath::Scope::user) {
            EXPECT_FALSE(exists(QStringLiteral("home/alice/") + location));
            EXPECT_FALSE(exists(QStringLiteral("home/nobody/") + location));
        }
    }
    for (const auto& kept : decoys + packaged)
        EXPECT_TRUE(exists(kept)) << kept.toStdString();
    EXPECT_TRUE(exists(QStringLiteral("elsewhere/config/vantrel/keep")));
    EXPECT_TRUE(exists(QStringLiteral("elsewhere/config/autostart/ai.vantrel.Vantrel-Desktop-Agent.desktop")));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("home/bob/.config"))).isSymLink());
    // Removing the link must not empty its target, which the next line checks.
    EXPECT_FALSE(exists(QStringLiteral("home/carol/.local/share/vantrel"))) << "the symlink itself goes";
    EXPECT_TRUE(exists(QStringLiteral("elsewhere/data/keep")));
    EXPECT_TRUE(exists(QStringLiteral("home/shared/documents")));
    EXPECT_TRUE(exists(QStringLiteral("home/README")));
    EXPECT_FALSE(exists(QStringLiteral("run/user/1000/vantrel")));
    EXPECT_FALSE(exists(QStringLiteral("run/user/65534/vantrel")));
    EXPECT_TRUE(exists(QStringLiteral("run/user/1000/bus")));
    EXPECT_FALSE(QFileInfo::exists(m_calls)) << ShellHome::read(m_calls).toStdString();
}

TEST_F(CleanupScriptTest, EmptyTreeEndsWithStatusZero)
{
    // Only the root folder exists, with no home and no run folder, so the script must accept that
    // every place it looks in is missing.
    QDir().mkpath(m_root);
    EXPECT_EQ(run(), 0) << m_output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(m_calls));
}

TEST_F(CleanupScriptTest, RootRunsTheScriptDirectlyWithItsEnvironment)
{
    using Outcome = SystemCleanupResult::Outcome;
    const QString script = m_home.root() + QStringLiteral("/cleanup");
    const QString seen = m_home.root() + QStringLiteral("/seen");
    struct Case
    {
        const char* name;
        QByteArray body;
        SystemCleanupResult result;
    };
    // Status 0 is done, 3 is notInstalled, and the other codes tried are failed with the code
    // kept. A script killed by a signal has no exit code and reports -1.
    const Case cases[] = {
        {"status 0", "echo \"$VANTREL_ROOT\" > '" + seen.toUtf8() + "'\nexit 0\n", {Outcome::done, 0}},
        {"nothing installed", "exit 3\n", {Outcome::notInstalled, 3}},
        {"another status", "exit 100\n", {Outcome::failed, 100}},
        // pkexec's statuses mean nothing when root runs the script itself.
        {"126 from the script", "exit 126\n", {Outcome::failed, 126}},
        {"killed", "kill -9 $$\n", {Outcome::failed, -1}},
    };
    // Set in the test process itself, because ScriptSystemCleanup is given no environment; the
    // child can only inherit it.
    qputenv("VANTREL_ROOT", "/fixture");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShellHome::write(script, c.body);
        // The pkexec path does not exist, so a run that went through it could not give the
        // expected results.
        EXPECT_EQ(ScriptSystemCleanup(script, QStringLiteral("/nonexistent/pkexec")).run(), c.result);
    }
    // Only the "status 0" script writes this file, so its content shows that the variable reached
    // the child unchanged.
    EXPECT_EQ(ShellHome::read(seen), "/fixture\n");
    // A script file that is absent also counts as notInstalled, but with -1, since nothing ran
    // that could return a status.
    EXPECT_EQ(ScriptSystemCleanup(m_home.root() + QStringLiteral("/missing")).run(),
        (SystemCleanupResult {Outcome::notInstalled, -1}));
    // The variable would otherwise stay set for the tests that follow in the same process.
    qunsetenv("VANTREL_ROOT");
}

} // namespace
