/*
 * Removes the agent in an order fixed by a small plan, as one coroutine that suspends while the
 * daemon answers. run() builds the plan from the trigger and the console user, does the system
 * cleanup first or last accordingly, and in between removes the login item, the daemon's link, the
 * user's files and, on the command line, the application folder. A cleanup that comes first can
 * stop the run before anything else is touched; later failures are logged and the run goes on. All
 * effects on the system go through the Environment or the helpers called here, and runUninstall()
 * supplies the real ones.
 */
#include "agent/shell/uninstaller.h"

#include "agent/session/crash_reporting.h"
#include "agent/session/platform_texts.h"
#include "agent/session/process_flags.h"
#include "agent/shell/agent_paths.h"
#include "agent/shell/app_removal_watcher.h"
#include "agent/shell/launch_agent.h"
#include "agent/shell/quit_policy.h"
#include "core/device_session_store.h"
#include "core/kit/build_settings.h"
#include "core/kit/paths.h"
#include "platform/accounts/user_accounts.h"
#include "platform/crash_reports/crash_reporter.h"
#include "platform/logging/logger.h"
#include "platform/process/proc_process_control.h"
#include "platform/system_cleanup/script_system_cleanup.h"
#include "platform/user_units/systemctl_user_service_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

const Logger& uninstallLog()
{
    static const Logger logger(u"uninstall"_s);
    return logger;
}

QString boolText(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

// ["1", "2"]
QString buildListText(const QStringList& builds)
{
    QStringList quoted;
    for (const auto& build : builds)
        quoted.append(u'"' + build + u'"');
    return u'[' + quoted.join(u", "_s) + u']';
}

void reportFailure(const QString& error)
{
    // Without a started crash reporter the failure stays in the log only; the callers write it
    // there before they come here.
    if (!crashReportingStarted())
        return;
    if (auto* reporter = CrashReporter::shared())
        reporter->captureError(error, [](CrashScope& scope) { tagCrashFeature(scope, u"uninstall"_s); });
}

QString cancelledLine(const SystemCleanupResult& cleanup)
{
    // A dismissed prompt and a refused authorization share one log line here, while
    // uninstallStoppedText() gives the user a different text for each.
    switch (cleanup.outcome) {
    case SystemCleanupResult::Outcome::done:
    case SystemCleanupResult::Outcome::dismissed:
    case SystemCleanupResult::Outcome::notAuthorized:
        break;
    case SystemCleanupResult::Outcome::notInstalled:
        return u"uninstall cancelled: package not installed"_s;
    case SystemCleanupResult::Outcome::failed:
        return u"uninstall cancelled: package removal failed status=%1"_s.arg(cleanup.status);
    }
    return u"uninstall cancelled: administrator authorization denied"_s;
}

// A symlink goes, never what it points at.
void removePath(const QString& path)
{
    const QFileInfo info(path);
    // isDir() follows links, so a link to a folder would pass it alone; the second test sends the
    // link to QFile::remove(), which deletes just the link. A path that does not exist is no
    // error, as the results are ignored.
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

} // namespace

UninstallPlan UninstallPlan::make(bool commandLine, bool belongsToConsoleUser)
{
    // The values follow the order of the fields. A command-line run gives {true, true, false}
    // whoever is at the console; a run after the folder's removal gives {false, true, true} for
    // the console user and {false, false, false} for another user. The cleanup therefore never
    // runs twice.
    return {commandLine, commandLine || belongsToConsoleUser, belongsToConsoleUser && !commandLine};
}

QString UninstallPlan::description() const
{
    return u"UninstallPlan(systemCleanupFirst: %1, removesMachineWideParts: %2, systemCleanupLast: %3)"_s.arg(
        boolText(systemCleanupFirst), boolText(removesMachineWideParts), boolText(systemCleanupLast));
}

bool isInstalledAppFolder(const QString& folder)
{
    const QFileInfo info(folder);
    // Comparing with the canonical path rejects a folder reached through a linked parent, or one
    // written with ".." or a trailing slash. The name test ignores case, so "Vantrel-Agent" passes
    // it, and holdsAgent() still has to agree.
    return info.isAbsolute() && info.isDir() && !info.isSymLink() && info.canonicalFilePath() == folder
        && info.fileName().contains("vantrel"_L1, Qt::CaseInsensitive) && holdsAgent(folder);
}

Uninstaller::Uninstaller(Environment environment)
    : m_env(std::move(environment))
{ }

QCoro::Task<> Uninstaller::run(bool commandLine)
{
    const auto plan = UninstallPlan::make(commandLine, belongsToConsoleUser());
    uninstallLog().notice(u"uninstall start trigger=%1 plan=%2"_s.arg(
        commandLine ? u"commandLine"_s : u"bundleRemoved"_s, plan.description()));

    if (plan.systemCleanupFirst) {
        const SystemCleanupResult cleanup = m_env.cleanup->run();
        if (!cleanup.succeeded()) {
            uninstallLog().error(cancelledLine(cleanup));
            // An empty `tell` is allowed; `exit` is called without such a test and must be set.
            if (m_env.tell)
                m_env.tell(uninstallStoppedText(cleanup.outcome));
            setAllowTermination(true);
            // With the queued exit of runUninstall() this call returns, so the co_return after it
            // is what keeps the removal steps below from running.
            m_env.exit(1);
            co_return;
        }
        uninstallLog().notice(u"uninstall: machine-wide LaunchAgent, every user's files, and the receipt removed"_s);
    }

    LaunchAgent launchAgent(*m_env.userServices);
    launchAgent.unregisterLoginItem(commandLine);
    if (commandLine)
        terminateOtherInstances();
    if (plan.removesMachineWideParts)
        co_await clearExtensionLink();
    removeUserFiles();
    if (commandLine)
        moveAppToTrash();
    if (plan.systemCleanupLast) {
        // By now the other steps are done, so a failed cleanup is only logged and the process
        // still ends with status 0.
        const bool removed = m_env.cleanup->run().succeeded();
        uninstallLog().notice(u"uninstall: every user's files removed=%1"_s.arg(boolText(removed)));
    }
    uninstallLog().notice(u"uninstall done"_s);

    // Termination is granted before the unit is stopped: the stop's signal may reach this very process, and a
    // stop that waited for it would never end.
    setAllowTermination(true);
    if (!commandLine)
        launchAgent.bootout();
    m_env.exit(0);
}

bool Uninstaller::belongsToConsoleUser() const
{
    // With console user 1000, a run as root (0) gives false; if that run follows the folder's
    // removal, the plan leaves the machine-wide parts alone.
    return !m_env.consoleUser || *m_env.consoleUser == m_env.realUser;
}

void Uninstaller::terminateOtherInstances()
{
    const qint64 own = m_env.processes->ownProcessId();
    for (const qint64 pid : m_env.processes->processesRunning(m_env.executable)) {
        // This process runs the same executable and can be in the list; without the test it would
        // kill itself halfway through the uninstall.
        if (pid != own)
            m_env.processes->forceTerminate(pid);
    }
}

QCoro::Task<> Uninstaller::clearExtensionLink()
{
    // The unlink and the removal of the configuration come while the daemon is still there to be
    // asked; deactivation follows them. A link that was not cleared does not stop the sequence.
    // The three calls with a timeout are given 4 + 180 + 10 = 194 seconds together.
    const bool cleared = co_await m_env.extension->unlinkExtension(kUnlinkTimeout);
    uninstallLog().notice(u"extension link cleared=%1"_s.arg(boolText(cleared)));
    co_await m_env.extension->removeTunnelConfiguration();
    uninstallLog().notice(u"VPN configuration removed"_s);
    co_await m_env.extension->replaceExtensionBeforeRemoval();
    const QString outcome = co_await m_env.extension->deactivateExtension(kDeactivationTimeout);
    const QStringList builds = co_await m_env.extension->enabledExtensionBuilds(kInventoryTimeout);
    // The builds still enabled, not the outcome text, decide between error and notice. Both values
    // go into one arg() call, so a "%2" inside the outcome text is not taken for a placeholder.
    if (!builds.isEmpty())
        uninstallLog().error(
            u"system extension still enabled after %1: builds %2"_s.arg(outcome, buildListText(builds)));
    else
        uninstallLog().notice(u"system extension %1"_s.arg(outcome));
}

void Uninstaller::removeUserFiles()
{
    DeviceSessionStore::setTokenBroker(nullptr);
    DeviceSessionStore::resetSession();
    // The suite, the standard defaults and the lock live in the agent's data and settings folders; the sockets
    // and the token-refresh lock in its runtime folder, which the session would empty only at logout.
    for (const auto& path : agentPaths()) {
        // Paths of another scope are skipped here; they are not this user's to remove.
        if (path.scope == AgentPath::Scope::user)
            removePath(agentPathLocation(path.id));
    }
    removePath(paths::userRuntimeDir());
}

void Uninstaller::moveAppToTrash()
{
    const QString folder = m_env.appFolder;
    // A packaged folder has gone with its package by now.
    if (isInTrash(folder) || !QFileInfo::exists(folder))
        return;
    // An ordinary user's folder goes to the trash, where it can be restored, so its name and
    // content are not checked. Root deletes for good, which is why that branch below first asks
    // isInstalledAppFolder().
    if (m_env.realUser != 0) {
        QFile app(folder);
        if (!app.moveToTrash()) {
            const QString error = app.errorString();
            uninstallLog().error(u"uninstall: could not move the app to the Trash: %1"_s.arg(error));
            reportFailure(error);
        }
        return;
    }
    // Stays empty on success. Either failure sets it, is logged and reported once below, and
    // leaves the exit status of run() unchanged.
    QString error;
    if (!isInstalledAppFolder(folder))
        error = u"%1 is not the installed application folder"_s.arg(folder);
    else if (!QDir(folder).removeRecursively())
        error = u"%1 could not be removed completely"_s.arg(folder);
    if (!error.isEmpty()) {
        uninstallLog().error(u"uninstall: could not delete the app: %1"_s.arg(error));
        reportFailure(error);
    }
}

QString uninstallStoppedText(SystemCleanupResult::Outcome outcome)
{
    // There is no default case, so a compiler that checks switches over enums can point out an
    // outcome added later. Outcomes without a text of their own fall to the general failure text.
    switch (outcome) {
    case SystemCleanupResult::Outcome::dismissed:
        return platformText(PlatformText::uninstallDismissed);
    case SystemCleanupResult::Outcome::notAuthorized:
        return platformText(PlatformText::uninstallNotAuthorized);
    case SystemCleanupResult::Outcome::notInstalled:
        return platformText(PlatformText::uninstallNotInstalled);
    case SystemCleanupResult::Outcome::done:
    case SystemCleanupResult::Outcome::failed:
        break;
    }
    return platformText(PlatformText::uninstallFailed);
}

QCoro::Task<> runUninstall(
    bool commandLine, UninstallServices* extension, std::function<void(const QString& text)> tell)
{
    SystemctlUserServiceManager userServices;
    // On this desktop the system cleanup is the removal of the package: its maintainer scripts stop the daemon
    // and every user's agent and remove what the agent placed for each user.
    ScriptSystemCleanup cleanup(QLatin1String(build::kPackageRemovalHelper));
    ProcProcessControl processes;
    // The fields are filled by position, so this list must keep the order of Environment; the
    // executable and the folder are both strings, and swapping them would go unnoticed. The
    // uninstaller keeps plain pointers to the three locals above and to `extension`, which the
    // caller must keep alive until the task ends.
    Uninstaller uninstaller({
        extension,
        &cleanup,
        &userServices,
        &processes,
        consoleUserId(),
        realUserId(),
        launchAgentExecutablePath(),
        paths::appFolder(),
        // Queued, so that a run that ends before the event loop starts still ends it.
        [](int status) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [status] { QCoreApplication::exit(status); }, Qt::QueuedConnection);
        },
        std::move(tell),
    });
    // Awaiting here, rather than handing the inner task to the caller, keeps this frame and the
    // locals the uninstaller points at alive until the run is over.
    co_await uninstaller.run(commandLine);
}

} // namespace vantrel
