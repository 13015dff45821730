/*
 * Connects the uninstaller's abstract service calls to the session layer's clients for the daemon.
 * The class holds no state: each method makes or fetches what it needs, awaits it and reduces the
 * answer to a plain bool, string or list, which the uninstaller uses for its log.
 */
#include "agent/shell/system_uninstall_services.h"

#include "agent/session/agent_extension_client.h"
#include "agent/session/ipc_tunnel_provider_session.h"
#include "agent/session/system_extension_inventory.h"
#include "agent/session/system_extension_service.h"
#include "agent/session/tunnel_manager.h"

using namespace Qt::StringLiterals;

namespace vantrel {

QString deactivationOutcomeText(const SystemExtensionDeactivator::Outcome& outcome)
{
    using Kind = SystemExtensionDeactivator::Outcome::Kind;
    switch (outcome.kind) {
    case Kind::removed:
        return u"removed"_s;
    case Kind::removedAfterReboot:
        return u"removedAfterReboot"_s;
    case Kind::timedOut:
        return u"timedOut"_s;
    case Kind::failed:
        break;
    }
    // The text goes in unescaped: a failure with the text busy gives failed("busy").
    return u"failed(\"%1\")"_s.arg(outcome.text);
}

QCoro::Task<bool> SystemUninstallServices::unlinkExtension(std::chrono::seconds timeout)
{
    const std::optional<bool> confirmed = co_await AgentExtensionClient::shared().unlink(timeout);
    // No answer counts the same as a refusal: only an explicit true is passed on as cleared.
    const bool cleared = confirmed.value_or(false);
    co_return cleared;
}

QCoro::Task<> SystemUninstallServices::removeTunnelConfiguration()
{
    std::shared_ptr<TunnelProviderSession> session = IpcTunnelProviderSession::system();
    co_await TunnelManager::removeConfiguration(session);
}

QCoro::Task<> SystemUninstallServices::replaceExtensionBeforeRemoval()
{
    // The qualifier selects the free function; the bare name would find this method, which takes
    // no arguments.
    co_await vantrel::replaceExtensionBeforeRemoval(SystemExtensionInventory(), &submitToDaemonService);
}

QCoro::Task<QString> SystemUninstallServices::deactivateExtension(std::chrono::seconds timeout)
{
    // A local of the coroutine lives in its frame, so the deactivator stays alive while the await
    // below is suspended.
    SystemExtensionDeactivator deactivator(&submitToDaemonService, timeout);
    const SystemExtensionDeactivator::Outcome outcome = co_await deactivator.deactivate();
    const QString text = deactivationOutcomeText(outcome);
    co_return text;
}

QCoro::Task<QStringList> SystemUninstallServices::enabledExtensionBuilds(std::chrono::seconds timeout)
{
    SystemExtensionInventory inventory;
    const QStringList builds = co_await inventory.enabledBuilds(timeout);
    co_return builds;
}

} // namespace vantrel
