#include "agent/shell/launch_agent.h"

#include "agent/session/crash_reporting.h"
#include "agent/session/process_flags.h"
#include "agent/shell/agent_paths.h"
#include "agent/shell/quit_policy.h"
#include "core/kit/build_settings.h"
#include "platform/crash_reports/crash_reporter.h"
#include "platform/files/atomic_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

constexpr unsigned kEntryMode = 0644;

// What the agent needs of its graphical session when the service manager starts it: the display, the desktop
// and the session bus (the same the session's start-up hands over where it does so itself).
const QStringList kSessionVariables {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"XAUTHORITY"_s, u"XDG_CURRENT_DESKTOP"_s,
    u"XDG_SESSION_TYPE"_s, u"DBUS_SESSION_BUS_ADDRESS"_s};

// ExecStart= quoting: the service manager unquotes, then expands "%" specifiers and "$" variables.
QString quotedForUnit(const QString& path)
{
    QString quoted = u"\""_s;
    for (const QChar c : path) {
        if (c == u'\\' || c == u'"')
            quoted += u'\\';
        else if (c == u'%' || c == u'$')
            quoted += c;
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            quoted += u"\\x%1"_s.arg(int(c.unicode()), 2, 16, QChar(u'0'));
            continue;
        }
        quoted += c;
    }
    return quoted + u'"';
}

// A string value of a desktop entry: a backslash and the control characters that would end the line are
// escaped.
QString escapedForDesktopEntry(const QString& text)
{
    QString value;
    for (const QChar c : text) {
        if (c == u'\\')
            value += u"\\\\"_s;
        else if (c == u'\n')
            value += u"\\n"_s;
        else if (c == u'\t')
            value += u"\\t"_s;
        else if (c == u'\r')
            value += u"\\r"_s;
        else
            value += c;
    }
    return value;
}

// Exec= quoting: inside double quotes '"', '`', '$' and '\' take a backslash and "%" is doubled; then the
// value is escaped as a string, which doubles every backslash once more.
QString quotedForDesktopEntry(const QString& path)
{
    QString argument = u"\""_s;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            argument += u'\\';
        else if (c == u'%')
            argument += u'%';
        argument += c;
    }
    argument += u'"';
    return escapedForDesktopEntry(argument);
}

QString helpPage()
{
    return QLatin1String(build::kWebOrigin) + QLatin1String(build::kExtensionHelpPath);
}

void reportFailure(const QString& error)
{
    if (!crashReportingStarted())
        return;
    if (auto* reporter = CrashReporter::shared())
        reporter->captureError(error, [](CrashScope& scope) { tagCrashFeature(scope, u"launch-agent"_s); });
}

// Writes `text` unless the file already holds exactly it.
bool writeWhenDifferent(const QString& path, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (files::readFile(path) == bytes)
        return true;
    return QDir().mkpath(QFileInfo(path).path()) && files::writeFileAtomically(path, bytes, kEntryMode);
}

} // namespace

QString launchAgentUnitText(const QString& executable)
{
    return u"[Unit]\n"
           u"Description=Vantrel Desktop Agent\n"
           u"Documentation=%1\n"
           u"PartOf=graphical-session.target\n"
           u"After=graphical-session.target\n"
           u"\n"
           u"[Service]\n"
           u"ExecStart=%2 %3\n"
           u"Restart=on-failure\n"
           u"\n"
           u"[Install]\n"
           u"WantedBy=graphical-session.target\n"_s.arg(
               helpPage(), quotedForUnit(executable), QLatin1String(kLaunchedBySystemArgument));
}

// Sessions that start the graphical session's units (through systemd's autostart generator, or GNOME's own
// session, which has a key of its own) skip the entry: the unit starts the agent there.
QString loginItemText(const QString& executable)
{
    return u"[Desktop Entry]\n"
           u"Type=Application\n"
           u"Name=Vantrel Desktop Agent\n"
           u"TryExec=%1\n"
           u"Exec=%2 %3\n"
           u"NoDisplay=true\n"
           u"X-systemd-skip=true\n"
           u"X-GNOME-HiddenUnderSystemd=true\n"_s.arg(escapedForDesktopEntry(executable),
               quotedForDesktopEntry(executable), QLatin1String(kLaunchedBySystemArgument));
}

QString launchAgentExecutablePath()
{
    return QCoreApplication::applicationFilePath();
}

LaunchAgent::LaunchAgent(UserServiceManager& services)
    : m_services(services)
{ }

void LaunchAgent::install(const QString& executable)
{
    // The package's login item and unit start the agent for every user: this user's own would start it again.
    // A login item that cannot be written is passed over, like a refused registration.
    const QString loginItem = agentPathLocation(AgentPathId::loginItem);
    if (QFileInfo::exists(agentPathLocation(AgentPathId::machineLoginItem)))
        QFile::remove(loginItem);
    else if (!executable.isEmpty())
        writeWhenDifferent(loginItem, loginItemText(executable));
    if (QFileInfo::exists(agentPathLocation(AgentPathId::machineUnit))) {
        deleteUserUnit();
        return;
    }
    writeUnit(executable);
}

bool LaunchAgent::handOverToUnit()
{
    const QString unit = QLatin1String(kLaunchAgentUnit);
    if (m_services.runsInUnit(unit))
        return false;
    return m_services.startWithEnvironment(unit, kSessionVariables);
}

void LaunchAgent::writeUnit(const QString& executable)
{
    if (executable.isEmpty())
        return;
    const QString unitFile = agentPathLocation(AgentPathId::userUnit);
    if (!writeWhenDifferent(unitFile, launchAgentUnitText(executable))) {
        reportFailure(u"could not write the launch agent unit %1"_s.arg(unitFile));
        return;
    }
    m_services.reload();
    m_services.enable(QLatin1String(kLaunchAgentUnit));
}

void LaunchAgent::deleteUserUnit()
{
    QFile::remove(agentPathLocation(AgentPathId::userUnit));
    QFile::remove(agentPathLocation(AgentPathId::userUnitWantsLink));
}

void LaunchAgent::bootout()
{
    m_services.stopWithoutWaiting(QLatin1String(kLaunchAgentUnit));
}

void LaunchAgent::removeUserLaunchAgent(bool bootout)
{
    if (bootout)
        this->bootout();
    deleteUserUnit();
}

void LaunchAgent::unregisterLoginItem(bool bootout)
{
    QFile::remove(agentPathLocation(AgentPathId::loginItem));
    removeUserLaunchAgent(bootout);
}

} // namespace vantrel
