// The Debian package, built by CPack from this build and read back: every file where the programs, the
// helpers and the agent's table of machine-wide paths expect it, owned by root with the modes a root daemon
// and its pkexec helpers need; its control files; and its machine-readable copyright file.
#include "agent/shell/agent_paths.h"
#include "agent/shell/application_entry.h"
#include "agent/shell/launch_agent.h"
#include "core/kit/build_settings.h"
#include "core/kit/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace vantrel {
namespace {

const QString kPackagedDaemonUnit = u"/usr/lib/systemd/system/vantrel-desktop-agent-dns.service"_s;
// The machine-wide login item, named after the launch agent's label.
const QString kMachineLoginItem = u"/etc/xdg/autostart/ai.vantrel.desktop-agent.desktop"_s;
const QString kCopyright = u"/usr/share/doc/vantrel-desktop-agent/copyright"_s;
const QString kChangelog = u"/usr/share/doc/vantrel-desktop-agent/changelog.Debian.gz"_s;
const QString kLintianOverrides = u"/usr/share/lintian/overrides/vantrel-desktop-agent"_s;
const QString kPolkitActions = u"/usr/share/polkit-1/actions/"_s;

struct ListedEntry
{
    QString permissions;
    QString owner;
};

QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool finished = process.waitForFinished(240'000);
    const QByteArray output = process.readAll();
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << ' ' << arguments.join(u' ').toStdString() << ":\n"
                      << output.toStdString();
        return {};
    }
    return output;
}

// One package for the whole suite: built into a scratch folder, listed with dpkg-deb -c and unpacked
// into a scratch root with dpkg-deb -x.
class DebianPackage : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_scratch = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(s_scratch->isValid());
        // The dependencies are not under test, and working them out for sanitizer builds takes a minute.
        run(QStringLiteral(VANTREL_CPACK),
            {u"-G"_s, u"DEB"_s, u"-B"_s, s_scratch->filePath(u"out"_s), u"-D"_s,
                u"CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF"_s, u"--config"_s,
                QStringLiteral(VANTREL_BUILD_DIR "/CPackConfig.cmake")});
        const QStringList packages = QDir(s_scratch->filePath(u"out"_s)).entryList({u"*.deb"_s}, QDir::Files);
        ASSERT_EQ(packages.size(), 1) << packages.join(u' ').toStdString();
        const QString package = s_scratch->filePath(u"out/"_s + packages.constFirst());

        // "-rwxr-xr-x root/root 1234 2026-01-01 00:00 ./usr/libexec/vantrel/x" (symlinks add "-> target").
        const QString listing = QString::fromUtf8(run(u"dpkg-deb"_s, {u"-c"_s, package}));
        for (const QString& line : listing.split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
            ASSERT_GE(fields.size(), 6) << line.toStdString();
            QString path = fields.at(5).mid(1);
            if (path.size() > 1 && path.endsWith(u'/'))
                path.chop(1);
            s_listing.insert(path, {fields.at(0), fields.at(1)});
        }
        run(u"dpkg-deb"_s, {u"-x"_s, package, s_scratch->filePath(u"root"_s)});
        run(u"dpkg-deb"_s, {u"-e"_s, package, s_scratch->filePath(u"control"_s)});
    }

    static void TearDownTestSuite()
    {
        s_listing.clear();
        s_scratch.reset();
    }

    static QString unpacked(const QString& path) { return s_scratch->filePath(u"root"_s) + path; }

    static QString readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    static QString readUnpacked(const QString& path) { return readFile(unpacked(path)); }
    // One of the package's control files: "control", "conffiles", "preinst", ...
    static QString readControl(const QString& name) { return readFile(s_scratch->filePath(u"control/"_s + name)); }

    // The one field of the control file, its continuation lines included.
    static QString controlField(const QString& name)
    {
        const auto match
            = QRegularExpression(u"^"_s + name + u": ([^\n]*(\n [^\n]*)*)"_s, QRegularExpression::MultilineOption)
                  .match(readControl(u"control"_s));
        return match.captured(1);
    }

    // The file's permission bits in the unpacked tree; -1 when it is missing.
    static int unpackedMode(const QString& path)
    {
        struct stat status
        {
        };
        if (::lstat(QFile::encodeName(unpacked(path)).constData(), &status) != 0)
            return -1;
        return int(status.st_mode & 07777);
    }

    // The one value of `variable="..."` or `variable=...` in a shell script.
    static QString scriptValue(const QString& script, const QString& variable)
    {
        const auto match
            = QRegularExpression(u"^"_s + variable + u"=\"?([^\"\\n]*)\"?$"_s, QRegularExpression::MultilineOption)
                  .match(script);
        return match.captured(1);
    }

    static inline std::unique_ptr<QTemporaryDir> s_scratch;
    static inline QMap<QString, ListedEntry> s_listing;
};

TEST_F(DebianPackage, PutsEachFileWhereItsUsersExpectItOwnedByRootWithItsMode)
{
    struct Case
    {
        QString path;
        int mode;
    };
    const Case cases[] = {
        {QLatin1String(build::kDaemonExecutable), 0755},
        {QLatin1String(build::kAgentExecutable), 0755},
        {QLatin1String(build::kDaemonServiceHelper), 0755},
        {QLatin1String(build::kPackageRemovalHelper), 0755},
        {kPackagedDaemonUnit, 0644},
        {QLatin1String(agentPath(AgentPathId::machineUnit).defaultLocation), 0644},
        {kMachineLoginItem, 0644},
        {kCopyright, 0644},
        {kChangelog, 0644},
        {kLintianOverrides, 0644},
        {kPolkitActions + u"ai.vantrel.desktop-agent.configure-tunnel.policy"_s, 0644},
        {kPolkitActions + u"ai.vantrel.desktop-agent.daemon-service.policy"_s, 0644},
        {kPolkitActions + u"ai.vantrel.desktop-agent.lower-protection.policy"_s, 0644},
        {kPolkitActions + u"ai.vantrel.desktop-agent.remove-package.policy"_s, 0644},
        {kPolkitActions + u"ai.vantrel.desktop-agent.replace-account.policy"_s, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_TRUE(s_listing.contains(c.path));
        EXPECT_EQ(unpackedMode(c.path), c.mode);
    }
    // Nothing a user could change: no entry writable by group or others, symlinks aside.
    for (auto entry = s_listing.cbegin(); entry != s_listing.cend(); ++entry) {
        SCOPED_TRACE(entry.key().toStdString());
        EXPECT_EQ(entry->owner, u"root/root"_s);
        if (!entry->permissions.startsWith(u'l')) {
            EXPECT_TRUE(entry->permissions.at(5) == u'-' && entry->permissions.at(8) == u'-')
                << entry->permissions.toStdString();
        }
    }
}

TEST_F(DebianPackage, HelpersUnitsAndPoliciesNameThePackagedPrograms)
{
    const QString helper = readUnpacked(QLatin1String(build::kDaemonServiceHelper));
    EXPECT_EQ(scriptValue(helper, u"DAEMON"_s), QLatin1String(build::kDaemonExecutable));
    EXPECT_EQ(scriptValue(helper, u"PACKAGED_UNIT"_s).replace(u"$UNIT"_s, scriptValue(helper, u"UNIT"_s)),
        kPackagedDaemonUnit);
    EXPECT_TRUE(readUnpacked(kPackagedDaemonUnit)
                    .contains(u"\nExecStart="_s + QLatin1String(build::kDaemonExecutable) + u'\n'));

    // Each pkexec action runs a program of the package, and only that one.
    const QRegularExpression execPath(u"org.freedesktop.policykit.exec.path\">([^<]*)<"_s);
    QStringList programs;
    for (const QString& policy : QDir(unpacked(kPolkitActions)).entryList({u"*.policy"_s}, QDir::Files)) {
        for (const auto& match : execPath.globalMatch(readUnpacked(kPolkitActions + policy)))
            programs.append(match.captured(1));
    }
    programs.sort();
    EXPECT_EQ(programs,
        (QStringList {QLatin1String(build::kDaemonServiceHelper), QLatin1String(build::kPackageRemovalHelper)}));

    // The machine-wide unit and login item start the installed agent exactly as the agent writes its own, and
    // the login item has a name of its own, which the user's entry can neither hide nor uncover.
    const QString agent = QLatin1String(build::kAgentExecutable);
    EXPECT_EQ(readUnpacked(agentPath(AgentPathId::machineUnit).defaultLocation), launchAgentUnitText(agent));
    EXPECT_EQ(readUnpacked(kMachineLoginItem), loginItemText(agent));
    EXPECT_NE(QFileInfo(kMachineLoginItem).fileName(), QLatin1String(kLoginItemFileName));
}

// The units belong to the package and its scripts switch them on and off; every file under /etc is a
// configuration file that the package manager keeps an administrator's changes of.
TEST_F(DebianPackage, ShipsItsUnitsWhereTheServiceManagersLookAndMarksItsConfigurationFiles)
{
    QStringList etc;
    for (auto entry = s_listing.cbegin(); entry != s_listing.cend(); ++entry) {
        SCOPED_TRACE(entry.key().toStdString());
        if (entry.key().startsWith(u"/etc/"_s) && !entry->permissions.startsWith(u'd'))
            etc.append(entry.key());
        EXPECT_FALSE(entry.key().startsWith(u"/etc/systemd/"_s)) << "the package manager's links are made by scripts";
        EXPECT_FALSE(entry->permissions.startsWith(u'l'));
    }
    for (const AgentPath& path : agentPaths()) {
        if (path.scope == AgentPath::Scope::machine) {
            EXPECT_TRUE(s_listing.contains(QLatin1String(path.defaultLocation))) << path.defaultLocation;
        }
    }
    EXPECT_EQ(etc, QStringList {kMachineLoginItem});
    EXPECT_EQ(readControl(u"conffiles"_s).split(u'\n', Qt::SkipEmptyParts), etc);
}

// librsvg too: the agent loads it at run time, where the library scan cannot see it.
TEST_F(DebianPackage, DependsOnTheSplitDnsServiceTheUnitHelpersAndLibrsvg)
{
    const QStringList depends = controlField(u"Depends"_s).split(u", "_s);
    for (const QString& needed : {u"systemd-resolved"_s, u"init-system-helpers (>= 1.52)"_s, u"librsvg2-2 (>= 2.46)"_s})
        EXPECT_TRUE(depends.contains(needed)) << depends.join(u" | ").toStdString();
    EXPECT_TRUE(controlField(u"Recommends"_s).isEmpty());
}

// The scripts the package manager runs: valid shell, the standard unit snippets for both units, the install
// mark the agent waits on; a removal that stops both programs and keeps their state, and a purge that forgets
// it with the cleanup script and the DNS servers kept for systemd-resolved. They call no file of the package,
// which may be gone, and start and stop services only through the helpers that ask policy-rc.d.
TEST_F(DebianPackage, MaintainerScriptsSwitchTheUnitsAndKeepStateUntilPurge)
{
    for (const QString& name : {u"preinst"_s, u"postinst"_s, u"prerm"_s, u"postrm"_s}) {
        SCOPED_TRACE(name.toStdString());
        const QString script = s_scratch->filePath(u"control/"_s + name);
        EXPECT_EQ(QFileInfo(script).permissions() & QFileDevice::ExeOther, QFileDevice::ExeOther);
        run(u"sh"_s, {u"-n"_s, script});
        const QString text = readControl(name);
        for (auto entry = s_listing.cbegin(); entry != s_listing.cend(); ++entry) {
            if (entry->permissions.startsWith(u'-')) {
                EXPECT_FALSE(text.contains(entry.key())) << entry.key().toStdString();
            }
        }
        const QRegularExpression serviceAction(
            u"^[ \t]*systemctl\\b(?!.*daemon-reload)"_s, QRegularExpression::MultilineOption);
        EXPECT_FALSE(serviceAction.match(text).hasMatch()) << serviceAction.match(text).captured(0).toStdString();
    }
    const QString daemonUnit = QFileInfo(kPackagedDaemonUnit).fileName();
    const QString userUnit = QLatin1String(kLaunchAgentUnit);
    const QString marker = paths::installMarkerFile();
    const QString preinst = readControl(u"preinst"_s);
    const QString postinst = readControl(u"postinst"_s);
    const QString prerm = readControl(u"prerm"_s);
    const QString postrm = readControl(u"postrm"_s);
    EXPECT_TRUE(preinst.contains(u": >"_s + marker)) << preinst.toStdString();
    EXPECT_TRUE(postinst.contains(u"deb-systemd-helper enable '%1'"_s.arg(daemonUnit)));
    EXPECT_TRUE(postinst.contains(u"deb-systemd-helper --user enable '%1'"_s.arg(userUnit)));
    EXPECT_TRUE(postinst.contains(u"deb-systemd-invoke $_dh_action '%1'"_s.arg(daemonUnit)));
    EXPECT_TRUE(postinst.contains(u"\n    keep_dns_servers\n"_s));
    // The mark goes once the new daemon runs.
    EXPECT_GT(postinst.indexOf(u"/var/lib/vantrel/install-in-progress"_s), postinst.indexOf(u"deb-systemd-invoke"_s));
    EXPECT_TRUE(prerm.contains(u"deb-systemd-invoke stop '%1'"_s.arg(daemonUnit)));
    EXPECT_TRUE(prerm.contains(u"deb-systemd-invoke --user stop '%1'"_s.arg(userUnit)));
    EXPECT_TRUE(postrm.contains(u"deb-systemd-helper purge '%1'"_s.arg(daemonUnit)));
    EXPECT_TRUE(postrm.contains(u"deb-systemd-helper --user purge '%1'"_s.arg(userUnit)));
    EXPECT_TRUE(postrm.contains(u"/var/lib/vantrel/install-in-progress"_s));
    // The state goes with the purge alone: the cleanup script's text and the kept DNS servers are in its branch.
    const qsizetype purge = postrm.indexOf(u"\npurge)\n"_s);
    const qsizetype purgeEnd = postrm.indexOf(u"\n    ;;\n"_s, purge);
    ASSERT_GE(purge, 0);
    const QString purgeBranch = postrm.mid(purge, purgeEnd + 1 - purge);
    const QString cleanup = readFile(QStringLiteral(VANTREL_SOURCE_DIR "/packaging/cleanup/vantrel-cleanup.sh"));
    EXPECT_TRUE(purgeBranch.contains(cleanup.trimmed()));
    EXPECT_TRUE(purgeBranch.contains(u"rm -rf \"${DPKG_ROOT:-}/var/lib/vantrel\""_s));
    EXPECT_TRUE(purgeBranch.contains(u"\n    forget_dns_servers\n"_s));
    EXPECT_EQ(postrm.count(u"/var/lib/vantrel\""_s), 1) << "nothing else removes the daemon's state";
}

// The package's version is the project's with this build's number as its revision, and the changelog, compressed
// as Debian's tools do it, opens with that version.
TEST_F(DebianPackage, VersionRisesWithTheBuildNumberAndTheChangelogNamesIt)
{
    const QString version = controlField(u"Version"_s);
    EXPECT_EQ(version, QStringLiteral(VANTREL_PACKAGE_VERSION));
    EXPECT_TRUE(version.endsWith(u'-' + QLatin1String(build::kBuildNumber))) << version.toStdString();
    const QByteArray compressed = run(u"gzip"_s, {u"-dc"_s, unpacked(kChangelog)});
    EXPECT_TRUE(compressed.startsWith("vantrel-desktop-agent (" + version.toUtf8() + ") ")) << compressed.constData();
    QFile changelog(unpacked(kChangelog));
    ASSERT_TRUE(changelog.open(QIODevice::ReadOnly));
    const QByteArray header = changelog.read(10);
    // Magic, deflate, no flags (no name), no time, and the "best compression" mark.
    EXPECT_EQ(header.left(4), QByteArray("\x1f\x8b\x08\x00", 4));
    EXPECT_EQ(header.mid(4, 4), QByteArray(4, '\0'));
    EXPECT_EQ(header.at(8), '\x02');
}

// Every desktop entry of the package starts the installed agent and names it in TryExec, so that a session
// passes the entry over once the package is removed (its configuration files stay); the login item stands back
// where the graphical session's units start the agent.
TEST_F(DebianPackage, DesktopEntriesStartTheInstalledAgentOnlyWhileItIsInstalled)
{
    const QString agent = QLatin1String(build::kAgentExecutable);
    QStringList entries;
    for (auto entry = s_listing.cbegin(); entry != s_listing.cend(); ++entry) {
        if (entry.key().endsWith(u".desktop"_s))
            entries.append(entry.key());
    }
    EXPECT_TRUE(entries.contains(kMachineLoginItem));
    for (const QString& entry : entries) {
        SCOPED_TRACE(entry.toStdString());
        const QStringList lines = readUnpacked(entry).split(u'\n');
        EXPECT_TRUE(lines.contains(u"TryExec="_s + agent));
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
            [&](const QString& line) { return line.startsWith(u"Exec=\""_s + agent + u"\""_s); }));
    }
    EXPECT_TRUE(readUnpacked(kMachineLoginItem).split(u'\n').contains(u"X-systemd-skip=true"_s));
}

// lintian's overrides: each names this package and follows the comment that gives its reason.
TEST_F(DebianPackage, EveryLintianOverrideGivesItsReason)
{
    const QStringList lines = readUnpacked(kLintianOverrides).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).startsWith(u'#'))
            continue;
        SCOPED_TRACE(lines.at(i).toStdString());
        EXPECT_TRUE(lines.at(i).startsWith(u"vantrel-desktop-agent: "_s));
        EXPECT_TRUE(i > 0 && lines.at(i - 1).startsWith(u"# "_s));
    }
}

// What apt shows: a synopsis and a description of lines that fit its 80 columns.
TEST_F(DebianPackage, DescriptionFitsTheTerminal)
{
    const QStringList lines = controlField(u"Description"_s).split(u'\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_LE(lines.first().size(), 80);
    for (const QString& line : lines.mid(1))
        EXPECT_LE(line.size(), 81) << line.toStdString();
}

// The copyright file in the machine-readable format: a header, then paragraphs whose fields start at the left
// margin and whose continuation lines are indented; every Files paragraph names its copyright and licence,
// and the licences of the built-in fonts and icons are the texts the resources carry.
TEST_F(DebianPackage, CopyrightFileIsMachineReadableAndCarriesTheResourcesLicences)
{
    const QString copyright = readUnpacked(kCopyright);
    ASSERT_FALSE(copyright.isEmpty());
    const QStringList paragraphs = copyright.trimmed().split(u"\n\n"_s);
    EXPECT_TRUE(paragraphs.first().startsWith(
        u"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"_s));
    const QRegularExpression field(u"^[A-Za-z-]+: ?"_s);
    QStringList files;
    for (const QString& paragraph : paragraphs) {
        SCOPED_TRACE(paragraph.left(60).toStdString());
        QMap<QString, QString> fields;
        QString current;
        for (const QString& line : paragraph.split(u'\n')) {
            if (line.startsWith(u' ')) {
                ASSERT_FALSE(current.isEmpty()) << "a continuation line without a field";
                EXPECT_FALSE(line.trimmed().isEmpty()) << "a blank line inside a field is written \" .\"";
                fields[current] += u'\n' + (line == u" ."_s ? QString() : line.mid(1));
                continue;
            }
            const auto match = field.match(line);
            ASSERT_TRUE(match.hasMatch()) << line.toStdString();
            current = match.captured(0).chopped(match.captured(0).endsWith(u' ') ? 2 : 1);
            fields[current] = line.mid(match.capturedLength());
        }
        if (!fields.contains(u"Files"_s))
            continue;
        files.append(fields[u"Files"_s]);
        EXPECT_FALSE(fields[u"Copyright"_s].isEmpty());
        EXPECT_FALSE(fields[u"License"_s].isEmpty());
    }
    EXPECT_EQ(files.first(), u"*"_s);
    for (const char* resource :
        {"fonts/LICENSE-Sora.txt", "fonts/LICENSE-Inter.txt", "symbols/LICENSE-bootstrap-icons.txt"}) {
        SCOPED_TRACE(resource);
        const QString text = readFile(QStringLiteral(VANTREL_SOURCE_DIR "/resources/") + QLatin1String(resource));
        ASSERT_FALSE(text.isEmpty());
        QString indented;
        for (const QString& line : text.trimmed().split(u'\n'))
            indented += (line.trimmed().isEmpty() ? u" ."_s : u' ' + line) + u'\n';
        EXPECT_TRUE(copyright.contains(indented)) << "the licence text differs from the resource's";
    }
}

// The application entry: what the desktop's application search and menus offer, the one way in where no tray
// runs. It starts the installed agent as a user launch (which reopens a running one), with the product's
// name and an icon that the package installs where icon themes look.
TEST_F(DebianPackage, InstallsAnApplicationEntryThatOpensTheAgentByItsName)
{
    const QString entryPath = u"/usr/share/applications/"_s + QLatin1String(kApplicationEntryName) + u".desktop"_s;
    const QString iconPath
        = u"/usr/share/icons/hicolor/scalable/apps/"_s + QLatin1String(kApplicationEntryName) + u".svg"_s;
    for (const QString& path : {entryPath, iconPath}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_TRUE(s_listing.contains(path));
        EXPECT_EQ(unpackedMode(path), 0644);
    }
    EXPECT_TRUE(readUnpacked(iconPath).contains(u"<svg"_s));

    const QStringList lines = readUnpacked(entryPath).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.constFirst(), u"[Desktop Entry]"_s);
    QMap<QString, QString> keys;
    for (const QString& line : lines.mid(1)) {
        const qsizetype equals = line.indexOf(u'=');
        ASSERT_GT(equals, 0) << line.toStdString();
        EXPECT_FALSE(keys.contains(line.left(equals))) << line.toStdString();
        keys.insert(line.left(equals), line.mid(equals + 1));
    }
    const QString agent = QLatin1String(build::kAgentExecutable);
    EXPECT_EQ(keys.value(u"Type"_s), u"Application"_s);
    EXPECT_EQ(keys.value(u"Name"_s), u"Vantrel AI Blocker"_s);
    EXPECT_EQ(keys.value(u"Icon"_s), QLatin1String(kApplicationEntryName));
    EXPECT_EQ(keys.value(u"Exec"_s), u'"' + agent + u'"') << "a user launch: no --launched-by-system";
    EXPECT_EQ(keys.value(u"TryExec"_s), agent);
    EXPECT_EQ(keys.value(u"SingleMainWindow"_s), u"true"_s);
    EXPECT_TRUE(keys.value(u"Keywords"_s).split(u';').contains(u"AI"_s));
    EXPECT_FALSE(keys.contains(u"NoDisplay"_s) || keys.contains(u"Hidden"_s)) << "the entry is listed";
    // The autostart entry stays out of the menus.
    EXPECT_TRUE(readUnpacked(kMachineLoginItem).contains(u"\nNoDisplay=true"_s));
}

} // namespace
} // namespace vantrel
