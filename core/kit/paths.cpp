/*
 * Answers where the daemon, the agent and their tests find folders, programs and endpoints.
 * Nothing is cached or created here: each call reads the environment again, so a changed variable
 * shows at the next call. An override is taken as it stands, with no suffix added. The suite and
 * lock folders have no variable of their own and follow the folder they sit in.
 */
#include "core/kit/paths.h"

#include "core/kit/build_settings.h"
#include "core/kit/identifiers.h"

#include <QDir>
#include <QStandardPaths>

namespace vantrel::paths {

namespace {

// Callers build `fallback` before the call, so the lookups in it run even when the override wins.
QString fromEnv(const char* name, const QString& fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

// The user's base folder from `variable`, or `relativeDefault` under the home folder.
QString xdgHome(const char* variable, const char* relativeDefault)
{
    const QString value = qEnvironmentVariable(variable);
    // The XDG rules have relative values ignored; one used here would resolve against the working
    // directory and differ between processes.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(relativeDefault);
}

} // namespace

QString webOrigin()
{
    return fromEnv("VANTREL_WEB_ORIGIN", QLatin1String(build::kWebOrigin));
}

QString realtimeGateway()
{
    return fromEnv("VANTREL_REALTIME_GATEWAY", QLatin1String(build::kRealtimeGateway));
}

QString crashReportEndpoint()
{
    return fromEnv("VANTREL_CRASH_REPORT_ENDPOINT", QLatin1String(build::kCrashReportEndpoint));
}

QString daemonStateDir()
{
    return fromEnv("VANTREL_DAEMON_STATE_DIR", QStringLiteral("/var/lib/vantrel"));
}

QString daemonRuntimeDir()
{
    return fromEnv("VANTREL_DAEMON_RUNTIME_DIR", QStringLiteral("/run/vantrel"));
}

QString userDataDir()
{
    return fromEnv("VANTREL_USER_DATA_DIR", xdgHome("XDG_DATA_HOME", ".local/share") + QStringLiteral("/vantrel"));
}

QString userConfigDir()
{
    return fromEnv("VANTREL_USER_CONFIG_DIR", xdgHome("XDG_CONFIG_HOME", ".config") + QStringLiteral("/vantrel"));
}

QString userRuntimeDir()
{
    // Qt falls back to a private folder of its own when the session sets no XDG_RUNTIME_DIR.
    return fromEnv("VANTREL_USER_RUNTIME_DIR",
        QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/vantrel"));
}

QString managedConfigFile()
{
    return fromEnv("VANTREL_MANAGED_CONFIG", QStringLiteral("/etc/vantrel/managed.json"));
}

QString daemonSuiteDir()
{
    return daemonStateDir() + QLatin1Char('/') + QLatin1String(ids::kAppGroup);
}

QString userSuiteDir()
{
    return userDataDir() + QLatin1Char('/') + QLatin1String(ids::kAppGroup);
}

QString daemonLockDir()
{
    return daemonRuntimeDir() + QStringLiteral("/locks");
}

QString agentExecutable()
{
    return fromEnv("VANTREL_AGENT_EXECUTABLE", QLatin1String(build::kAgentExecutable));
}

QString daemonExecutable()
{
    return fromEnv("VANTREL_DAEMON_EXECUTABLE", QLatin1String(build::kDaemonExecutable));
}

QString appFolder()
{
    return fromEnv("VANTREL_APP_FOLDER", QLatin1String(build::kAppFolder));
}

QString installMarkerFile()
{
    // The default is fixed text, so redirecting the daemon's state folder leaves the marker where
    // it was; a test must redirect both.
    return fromEnv("VANTREL_INSTALL_MARKER", QStringLiteral("/var/lib/vantrel/install-in-progress"));
}

QString userAutostartDir()
{
    // Built from the XDG folder and not from userConfigDir, so VANTREL_USER_CONFIG_DIR does not
    // move the login items.
    return fromEnv("VANTREL_USER_AUTOSTART_DIR", xdgHome("XDG_CONFIG_HOME", ".config") + QStringLiteral("/autostart"));
}

QString userUnitDir()
{
    return fromEnv("VANTREL_USER_UNIT_DIR", xdgHome("XDG_CONFIG_HOME", ".config") + QStringLiteral("/systemd/user"));
}

QString machineUserUnitDir()
{
    return fromEnv("VANTREL_MACHINE_USER_UNIT_DIR", QStringLiteral("/usr/lib/systemd/user"));
}

QString machineAutostartDir()
{
    return fromEnv("VANTREL_MACHINE_AUTOSTART_DIR", QStringLiteral("/etc/xdg/autostart"));
}

} // namespace vantrel::paths
