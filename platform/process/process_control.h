#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace vantrel {

// Finding and ending the processes of one program.
class ProcessControl
{
public:
    virtual ~ProcessControl() = default;

    virtual qint64 ownProcessId() const = 0;
    // The processes whose executable is exactly `executable` (also after it was deleted or replaced on disk).
    // Only the processes whose executable this process may read are seen.
    virtual QList<qint64> processesRunning(const QString& executable) const = 0;
    // Ends the process at once (SIGKILL); false when it cannot be signalled.
    virtual bool forceTerminate(qint64 pid) = 0;
};

} // namespace vantrel
