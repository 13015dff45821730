#pragma once

#include "platform/daemon_service/daemon_service_manager.h"

#include <QString>

namespace vantrel {

// The daemon's unit through the one installed helper, run with pkexec under the helper's own polkit action.
// The helper takes only the verb "activate" or "deactivate"; nothing the caller holds reaches it.
class PkexecDaemonService final : public DaemonServiceManager
{
public:
    struct Programs
    {
        QString helper;
        QString pkexec = QStringLiteral("/usr/bin/pkexec");
        // The installed daemon program, asked for its build with "--version".
        QString daemon;
        // The link that enabling the unit creates.
        QString enabledUnitLink
            = QStringLiteral("/etc/systemd/system/multi-user.target.wants/vantrel-desktop-agent-dns.service");
    };

    // The installed helper and daemon of this build.
    PkexecDaemonService();
    explicit PkexecDaemonService(Programs programs);

    void submit(DaemonServiceRequest request) override;
    QCoro::Task<std::optional<InstalledDaemon>> installedDaemon() override;

    // The helper's exit status when the package lacks the daemon's program or unit.
    static constexpr int kHelperNotInstalledStatus = 3;

private:
    QCoro::Task<> run(DaemonServiceRequest request);

    Programs m_programs;
};

} // namespace vantrel
