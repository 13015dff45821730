/*
 * Starts the uninstaller as a separate process and tells the user when that fails. The menu item
 * calls the overload without arguments, which builds a service manager, hands it to the overload
 * that does the work, and shows a message if the answer is false.
 */
#include "agent/views/popover/uninstall_relaunch.h"

#include "agent/session/crash_reporting.h"
#include "agent/session/platform_texts.h"
#include "agent/session/process_flags.h"
#include "platform/crash_reports/crash_reporter.h"
#include "platform/logging/logger.h"
#include "platform/user_units/systemctl_user_service_manager.h"

#include <QCoreApplication>
#include <QMenu>
#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

const Logger& uninstallLog()
{
    static const Logger logger(u"uninstall"_s);
    return logger;
}

} // namespace

bool relaunchForUninstall(UserServiceManager& services, const QString& program)
{
    const QString executable = program.isEmpty() ? QCoreApplication::applicationFilePath() : program;
    // The result holds the error text, so an empty one means that the new copy was started.
    const auto error = services.startInOwnScope(executable, {u"--uninstall"_s});
    if (!error)
        return true;
    uninstallLog().error(u"could not start the uninstaller: %1"_s.arg(*error));
    // The log entry is written first and regardless; the error is captured for a crash report only
    // when reporting has started and a shared reporter exists.
    if (crashReportingStarted()) {
        if (auto* reporter = CrashReporter::shared())
            reporter->captureError(*error, [](CrashScope& scope) { tagCrashFeature(scope, u"uninstall"_s); });
    }
    return false;
}

void relaunchForUninstall()
{
    SystemctlUserServiceManager services;
    if (!relaunchForUninstall(services))
        showUninstallProblem(platformText(PlatformText::uninstallerNotStarted));
}

void showUninstallProblem(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, platformText(PlatformText::uninstallStoppedTitle), text, QMessageBox::Ok);
    box.exec();
}

void addUninstallItem(QMenu& menu)
{
    QObject::connect(menu.addAction(kUninstallItemTitle), &QAction::triggered, [] { relaunchForUninstall(); });
}

} // namespace vantrel
