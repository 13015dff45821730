#pragma once

#include "agent/session/system_extension_deactivator.h"
#include "agent/shell/uninstall_services.h"

namespace vantrel {

// "removed", "removedAfterReboot", "timedOut" or failed("<text>").
QString deactivationOutcomeText(const SystemExtensionDeactivator::Outcome& outcome);

// The uninstaller's calls on the daemon: its local service, its tunnel control and its system service.
class SystemUninstallServices final : public UninstallServices
{
public:
    QCoro::Task<bool> unlinkExtension(std::chrono::seconds timeout) override;
    QCoro::Task<> removeTunnelConfiguration() override;
    QCoro::Task<> replaceExtensionBeforeRemoval() override;
    QCoro::Task<QString> deactivateExtension(std::chrono::seconds timeout) override;
    QCoro::Task<QStringList> enabledExtensionBuilds(std::chrono::seconds timeout) override;
};

} // namespace vantrel
