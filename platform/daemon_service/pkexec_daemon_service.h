#pragma once

#include "platform/authorization/polkit_check_authorization.h"
#include "platform/daemon_service/daemon_service_manager.h"

#include <QString>

#include <functional>

namespace vantrel {

// The daemon's unit through the one installed helper, run with pkexec under the helper's own polkit action.
// The helper takes only the verb "activate" or "deactivate"; nothing the caller holds reaches it. A request
// needs the user's approval only when polkit, asked first without a prompt, says pkexec will prompt.
class PkexecDaemonService final : public DaemonServiceManager
{
public:
    // polkit's answer for this process and an action, asked without a prompt; none when it cannot be asked.
    using AuthorizationCheck = std::function<QCoro::Task<std::optional<PolkitAnswer>>(QString actionId)>;

    // The polkit action of the helper.
    static inline const QString kHelperAction = QStringLiteral("ai.vantrel.desktop-agent.daemon-service");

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

    // The installed helper and daemon of this build, and polkit on the system bus.
    PkexecDaemonService();
    PkexecDaemonService(Programs programs, AuthorizationCheck checkAuthorization);

    void submit(DaemonServiceRequest request) override;
    QCoro::Task<std::optional<InstalledDaemon>> installedDaemon() override;

    // The helper's exit status when the package lacks the daemon's program or unit.
    static constexpr int kHelperNotInstalledStatus = 3;

private:
    Programs m_programs;
    AuthorizationCheck m_checkAuthorization;
};

} // namespace vantrel
