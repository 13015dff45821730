// The Debian package, built by CPack from this build and read back: every file where the programs, the
// helpers and the agent's table of machine-wide paths expect it, owned by root with the modes a root daemon
// and its pkexec helpers need.
#include "agent/shell/agent_paths.h"
#include "agent/shell/launch_agent.h"
#include "core/kit/build_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace vantrel {
namespace {

const QString kPackagedDaemonUnit = u"/usr/share/vantrel/systemd/vantrel-desktop-agent-dns.service"_s;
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
    }

    static void TearDownTestSuite()
    {
        s_listing.clear();
        s_scratch.reset();
    }

    static QString unpacked(const QString& path) { return s_scratch->filePath(u"root"_s) + path; }

    static QString readUnpacked(const QString& path)
    {
        QFile file(unpacked(path));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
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
        {QLatin1String(build::kCleanupScript), 0755},
        {QLatin1String(build::kDaemonServiceHelper), 0755},
        {kPackagedDaemonUnit, 0644},
        {QLatin1String(agentPath(AgentPathId::machineUnit).defaultLocation), 0644},
        {u"/etc/xdg/autostart/"_s + QLatin1String(kLoginItemFileName), 0644},
        {kPolkitActions + u"ai.vantrel.desktop-agent.cleanup.policy"_s, 0644},
        {kPolkitActions + u"ai.vantrel.desktop-agent.configure-tunnel.policy"_s, 0644},
        {kPolkitActions + u"ai.vantrel.desktop-agent.daemon-service.policy"_s, 0644},
        {kPolkitActions + u"ai.vantrel.desktop-agent.lower-protection.policy"_s, 0644},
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
    EXPECT_EQ(
        programs, (QStringList {QLatin1String(build::kCleanupScript), QLatin1String(build::kDaemonServiceHelper)}));

    // The machine-wide unit and login item start the installed agent exactly as the agent writes its own.
    const QString agent = QLatin1String(build::kAgentExecutable);
    EXPECT_EQ(readUnpacked(agentPath(AgentPathId::machineUnit).defaultLocation), launchAgentUnitText(agent));
    EXPECT_EQ(readUnpacked(u"/etc/xdg/autostart/"_s + QLatin1String(kLoginItemFileName)), loginItemText(agent));
}

// The uninstaller and the cleanup script remove the agent's machine-wide paths by its table: the package
// ships each of them, and nothing else among the user units.
TEST_F(DebianPackage, ShipsTheMachineWidePathsOfTheAgentsTable)
{
    QStringList table;
    for (const AgentPath& path : agentPaths()) {
        if (path.scope == AgentPath::Scope::machine)
            table.append(QLatin1String(path.defaultLocation));
    }
    QStringList shipped;
    for (auto entry = s_listing.cbegin(); entry != s_listing.cend(); ++entry) {
        if (entry.key().startsWith(u"/etc/systemd/user/"_s) && !entry->permissions.startsWith(u'd'))
            shipped.append(entry.key());
    }
    table.sort();
    shipped.sort();
    EXPECT_EQ(shipped, table);

    // The enabling link resolves inside the package to the unit.
    const QString link = unpacked(agentPath(AgentPathId::machineUnitWantsLink).defaultLocation);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(QFileInfo(link).canonicalFilePath(),
        QFileInfo(unpacked(agentPath(AgentPathId::machineUnit).defaultLocation)).canonicalFilePath());
}

} // namespace
} // namespace vantrel
