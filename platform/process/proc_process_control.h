#pragma once

#include "platform/process/process_control.h"

namespace vantrel {

// Reads each process's executable from /proc/<pid>/exe. `procRoot` is "/proc" outside tests.
class ProcProcessControl final : public ProcessControl
{
public:
    explicit ProcProcessControl(QString procRoot = QStringLiteral("/proc"));

    qint64 ownProcessId() const override;
    QList<qint64> processesRunning(const QString& executable) const override;
    bool forceTerminate(qint64 pid) override;

private:
    QString m_procRoot;
};

} // namespace vantrel
