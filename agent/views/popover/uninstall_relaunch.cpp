#include "agent/views/popover/uninstall_relaunch.h"

#include "agent/session/crash_reporting.h"
#include "agent/session/process_flags.h"
#include "platform/crash_reports/crash_reporter.h"
#include "platform/logging/logger.h"

#include <QCoreApplication>
#include <QMenu>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

const Logger& uninstallLog()
{
    static const Logger logger(u"uninstall"_s);
    return logger;
}

} // namespace

void relaunchForUninstall(const QString& program)
{
    QProcess process;
    process.setProgram(program.isEmpty() ? QCoreApplication::applicationFilePath() : program);
    process.setArguments({u"--uninstall"_s});
    if (process.startDetached())
        return;
    const QString error = process.errorString();
    uninstallLog().error(u"could not start the uninstaller: %1"_s.arg(error));
    if (!crashReportingStarted())
        return;
    if (auto* reporter = CrashReporter::shared())
        reporter->captureError(error, [](CrashScope& scope) { tagCrashFeature(scope, u"uninstall"_s); });
}

void addUninstallItem(QMenu& menu)
{
    QObject::connect(menu.addAction(kUninstallItemTitle), &QAction::triggered, [] { relaunchForUninstall(); });
}

} // namespace vantrel
