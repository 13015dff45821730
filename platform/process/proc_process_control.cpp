/*
 * Finds processes by walking the numeric directories of the proc root and comparing where each
 * `exe` link points with the wanted path. The result is a snapshot: a process may exit, and its id
 * be reused, before `forceTerminate` is called.
 */
#include "platform/process/proc_process_control.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

// The kernel names an executable that was removed or replaced after the start "<path> (deleted)".
constexpr auto kDeletedSuffix = " (deleted)"_L1;

QString executableOf(const QString& procEntry)
{
    char buffer[4096];
    const auto length = ::readlink(QFile::encodeName(procEntry + u"/exe"_s).constData(), buffer, sizeof buffer);
    // `readlink` adds no terminator and cuts silently, so a full buffer may hold a partial path
    // and counts as unknown. The empty result matches nothing, as the caller has ruled out an
    // empty `executable`.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer)
        return {};
    return QFile::decodeName(QByteArray(buffer, static_cast<qsizetype>(length)));
}

} // namespace

ProcProcessControl::ProcProcessControl(QString procRoot)
    : m_procRoot(std::move(procRoot))
{ }

qint64 ProcProcessControl::ownProcessId() const
{
    return ::getpid();
}

QList<qint64> ProcProcessControl::processesRunning(const QString& executable) const
{
    QList<qint64> pids;
    if (executable.isEmpty())
        return pids;
    const auto entries = QDir(m_procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const auto& entry : entries) {
        bool isNumber = false;
        const qint64 pid = entry.toLongLong(&isNumber);
        if (!isNumber || pid <= 0)
            continue;
        const QString running = executableOf(m_procRoot + u'/' + entry);
        if (running == executable || running == executable + kDeletedSuffix)
            pids.append(pid);
    }
    return pids;
}

bool ProcProcessControl::forceTerminate(qint64 pid)
{
    // To `kill`, 0 and negative ids mean process groups or every process it may signal, so they
    // are refused.
    return pid > 0 && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

} // namespace vantrel
