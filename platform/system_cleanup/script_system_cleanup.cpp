/*
 * Starts the script with /bin/sh or through pkexec, waits for it to end and maps its exit status
 * to an outcome. A path that is not a file returns before any process starts; a failed start or a
 * crash gives status -1.
 */
#include "platform/system_cleanup/script_system_cleanup.h"

#include "platform/authorization/pkexec_status.h"

#include <QFileInfo>
#include <QProcess>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vantrel {

ScriptSystemCleanup::ScriptSystemCleanup(QString script, QString pkexec)
    : m_script(std::move(script))
    , m_pkexec(std::move(pkexec))
{ }

SystemCleanupResult ScriptSystemCleanup::run()
{
    using Outcome = SystemCleanupResult::Outcome;
    if (!QFileInfo(m_script).isFile())
        return {Outcome::notInstalled, -1};
    const bool root = ::getuid() == 0;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (root)
        process.start(u"/bin/sh"_s, {m_script});
    else
        process.start(m_pkexec, {m_script});
    if (!process.waitForStarted())
        return {Outcome::failed, -1};
    // No time limit, as pkexec may wait for as long as the administrator takes to answer.
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit)
        return {Outcome::failed, -1};
    const int status = process.exitCode();
    if (status == 0)
        return {Outcome::done, 0};
    if (status == kNotInstalledStatus)
        return {Outcome::notInstalled, status};
    // Only pkexec gives this status its meaning; for root it is the script's own and falls through
    // to failed.
    if (!root && status == kPkexecDismissed)
        return {Outcome::dismissed, status};
    if (!root && status == kPkexecNotAuthorized)
        return {Outcome::notAuthorized, status};
    return {Outcome::failed, status};
}

} // namespace vantrel
