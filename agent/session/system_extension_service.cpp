#include "agent/session/system_extension_service.h"

#include "agent/session/agent_extension_client.h"
#include "core/kit/build_settings.h"
#include "platform/daemon_service/pkexec_daemon_service.h"

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

QCoro::Task<std::optional<QString>> fetchRunningBuild()
{
    const auto status = co_await AgentExtensionClient::shared().fetchStatus();
    co_return status ? std::optional(status->extensionVersion) : std::nullopt;
}

} // namespace

SystemExtensionService::SystemExtensionService(
    std::shared_ptr<DaemonServiceManager> manager, RunningBuild runningBuild, QString expectedBuild, Clock* clock)
    : m_manager(std::move(manager))
    , m_runningBuild(std::move(runningBuild))
    , m_expectedBuild(std::move(expectedBuild))
    , m_clock(clock)
{ }

SystemExtensionService& SystemExtensionService::shared()
{
    // Lives until the process ends, like the client it asks.
    static auto* service = new SystemExtensionService(std::make_shared<PkexecDaemonService>(), &fetchRunningBuild,
        QLatin1String(build::kBuildNumber), &Clock::system());
    return *service;
}

void SystemExtensionService::submit(DaemonServiceRequest request)
{
    if (request.action == DaemonServiceRequest::Action::activate)
        activate(std::move(request));
    else
        m_manager->submit(std::move(request));
}

QCoro::Task<> SystemExtensionService::activate(DaemonServiceRequest request)
{
    bool running = co_await runsExpectedBuild();
    if (!running)
        running = co_await upgradeCompletes();
    if (running) {
        request.finished();
    } else {
        // The helper's success only says the unit is enabled; the request finishes once the daemon answers.
        DaemonServiceRequest forwarded;
        forwarded.action = request.action;
        forwarded.needsUserApproval = request.needsUserApproval;
        forwarded.failed = request.failed;
        forwarded.finished = [this, request] { confirm(request); };
        m_manager->submit(std::move(forwarded));
    }
}

QCoro::Task<bool> SystemExtensionService::runsExpectedBuild()
{
    const auto build = co_await m_runningBuild();
    co_return build == m_expectedBuild;
}

QCoro::Task<bool> SystemExtensionService::answersWithExpectedBuild()
{
    const auto deadline = m_clock->elapsed() + kConfirmWindow;
    bool running = co_await runsExpectedBuild();
    while (!running && m_clock->elapsed() < deadline) {
        co_await m_clock->sleep(kConfirmInterval);
        running = co_await runsExpectedBuild();
    }
    co_return running;
}

QCoro::Task<bool> SystemExtensionService::upgradeCompletes()
{
    // Right after an upgrade the package has put this build in place and restarts the daemon itself, a while
    // later; until then the old daemon answers, or none does. It gets that time before an administrator is
    // asked to start it, and long before anyone calls the installation damaged.
    const std::optional<InstalledDaemon> installed = co_await m_manager->installedDaemon();
    if (!installed || !installed->enabled || installed->build != m_expectedBuild)
        co_return false;
    co_return co_await answersWithExpectedBuild();
}

QCoro::Task<> SystemExtensionService::confirm(DaemonServiceRequest request)
{
    const bool running = co_await answersWithExpectedBuild();
    if (running)
        request.finished();
    else
        request.failed({DaemonServiceError::Code::wrongBuild,
            u"The DNS filter service did not answer with build %1."_s.arg(m_expectedBuild)});
}

void submitToDaemonService(DaemonServiceRequest request)
{
    SystemExtensionService::shared().submit(std::move(request));
}

} // namespace vantrel
