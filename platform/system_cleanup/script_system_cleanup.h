#pragma once

#include "platform/system_cleanup/system_cleanup.h"

#include <QString>

namespace vantrel {

// Runs one installed script as root: directly when this process is root (it inherits the environment),
// otherwise through pkexec, which asks for an administrator with the script's own polkit action and gives the
// script a clean environment. Both run only the fixed script path; the script takes no arguments. A script
// that is not there, or that ends with `kNotInstalledStatus`, finds nothing installed to clean up.
class ScriptSystemCleanup final : public SystemCleanup
{
public:
    static constexpr int kNotInstalledStatus = 3;

    explicit ScriptSystemCleanup(QString script, QString pkexec = QStringLiteral("/usr/bin/pkexec"));

    SystemCleanupResult run() override;

private:
    QString m_script;
    QString m_pkexec;
};

} // namespace vantrel
