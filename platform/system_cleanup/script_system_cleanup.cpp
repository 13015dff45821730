#include "platform/system_cleanup/script_system_cleanup.h"

#include <QProcess>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vantrel {

ScriptSystemCleanup::ScriptSystemCleanup(QString script, QString pkexec)
    : m_script(std::move(script))
    , m_pkexec(std::move(pkexec))
{ }

bool ScriptSystemCleanup::run()
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (::getuid() == 0)
        process.start(u"/bin/sh"_s, {m_script});
    else
        process.start(m_pkexec, {m_script});
    if (!process.waitForStarted())
        return false;
    process.waitForFinished(-1);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace vantrel
