#pragma once

#include "core/kit/clock.h"
#include "platform/daemon_service/daemon_service_manager.h"

#include <QString>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

// The daemon's system service as this agent activates and removes it. An activation that finds the daemon
// already answering with this build completes at once, so no administrator is asked at every launch; one
// that finds this build installed and enabled while an older daemon still answers (right after an upgrade)
// waits for the package to restart it; otherwise the helper installs and enables the unit, and the
// activation completes once the daemon answers with this build.
class SystemExtensionService final
{
public:
    // How long a freshly enabled or upgraded daemon may take to answer with this build, and how often it is
    // asked.
    static constexpr std::chrono::seconds kConfirmWindow {30};
    static constexpr std::chrono::seconds kConfirmInterval {1};

    // The build the running daemon reports, or none when it does not answer.
    using RunningBuild = std::function<QCoro::Task<std::optional<QString>>()>;

    SystemExtensionService(
        std::shared_ptr<DaemonServiceManager> manager, RunningBuild runningBuild, QString expectedBuild, Clock* clock);

    // The process's service: the installed helper and daemon, this build, the daemon's status call.
    static SystemExtensionService& shared();

    void submit(DaemonServiceRequest request);
    DaemonServiceManager& manager() const { return *m_manager; }

private:
    QCoro::Task<> activate(DaemonServiceRequest request);
    QCoro::Task<bool> runsExpectedBuild();
    // Whether the daemon answers with this build within the confirmation window.
    QCoro::Task<bool> answersWithExpectedBuild();
    QCoro::Task<bool> upgradeCompletes();
    QCoro::Task<> confirm(DaemonServiceRequest request);

    std::shared_ptr<DaemonServiceManager> m_manager;
    RunningBuild m_runningBuild;
    QString m_expectedBuild;
    Clock* m_clock;
};

// The default `submit` of the activator and the deactivator: the process's service.
void submitToDaemonService(DaemonServiceRequest request);

} // namespace vantrel
