/*
 * Drives the VPN configuration and tunnel through a provider session and publishes the protection
 * status, errors and service state as signals. enableProtection() goes through activation, saving,
 * starting and a host list reload in that order, since each step needs the one before. refresh()
 * and enableProtection() also start a watch that follows later status changes. Connection states
 * pass through statusDidChange(), which maps them and detects failures. The coroutines may outlive
 * the manager, so they hold the session themselves and check a QPointer after a wait before they
 * touch members.
 */
#include "agent/session/tunnel_manager.h"

#include "agent/session/crash_reporting.h"
#include "agent/session/ipc_tunnel_provider_session.h"
#include "agent/session/platform_texts.h"
#include "agent/session/process_flags.h"
#include "agent/session/system_extension_service.h"
#include "core/kit/build_settings.h"
#include "core/kit/identifiers.h"
#include "core/kit/interval_scale.h"
#include "core/kit/with_timeout.h"
#include "core/tunnel_control_protocol.h"
#include "platform/crash_reports/crash_reporter.h"
#include "platform/logging/logger.h"

#include <QPointer>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace vantrel {

static_assert(TunnelManager::kStatusWait > TunnelControl::kStatusChangeBound,
    "the daemon ends a status-change wait before the agent gives it up");

namespace {

const Logger& tunnelLog()
{
    static const Logger log(u"tunnel"_s);
    return log;
}

// Does nothing until crash reporting has started and a reporter exists, so callers need no check
// of their own.
void captureError(const QString& error, const CrashScopeEdit& edit)
{
    if (!crashReportingStarted())
        return;
    if (auto* reporter = CrashReporter::shared())
        reporter->captureError(error, edit);
}

CrashScopeEdit feature(const QString& area)
{
    return [area](CrashScope& scope) { tagCrashFeature(scope, area); };
}

// Overwrites only these fields; whatever else a stored configuration holds is saved back as it was
// loaded.
void makeTunnelConfiguration(VPNConfiguration& configuration)
{
    configuration.providerBundleIdentifier = QLatin1String(ids::kExtensionBundleIdentifier);
    configuration.serverAddress = u"198.18.0.1"_s;
    configuration.localizedDescription = u"Vantrel AI Blocker"_s;
    configuration.enabled = true;
    configuration.onDemandEnabled = true;
    configuration.onDemandRules = {VPNConfiguration::kConnectAlways};
}

ProtectionStatus protectionStatus(TunnelConnectionStatus status)
{
    switch (status) {
    case TunnelConnectionStatus::connecting:
    // Reasserting shows as connecting, so a tunnel that drops to disconnected from there is
    // recorded by statusDidChange() as a failed start, not as a stop.
    case TunnelConnectionStatus::reasserting:
        return ProtectionStatus::connecting;
    case TunnelConnectionStatus::connected:
        return ProtectionStatus::on;
    case TunnelConnectionStatus::disconnecting:
        return ProtectionStatus::stopping;
    case TunnelConnectionStatus::invalid:
    case TunnelConnectionStatus::disconnected:
    case TunnelConnectionStatus::unknown:
        break;
    }
    return ProtectionStatus::off;
}

QString restartLoopText(const std::optional<QString>& error, const QString& description)
{
    const QString contact = u"Reinstall the agent, or contact "_s + QLatin1String(build::kSupportEmail) + u"."_s;
    // Tests `error` and not `description`, which holds a filler text when no reason is known; that
    // filler is kept out of the user's message.
    if (error)
        return u"Protection keeps stopping as soon as it starts ("_s + description + u"). "_s + contact;
    return u"Protection keeps stopping as soon as it starts. "_s + contact;
}

} // namespace

TunnelManager::Dependencies TunnelManager::Dependencies::system(QSettings* defaults)
{
    return {IpcTunnelProviderSession::system(), &submitToDaemonService, defaults, &Clock::system()};
}

TunnelManager::TunnelManager(ProtectionStatus status, Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_status(status)
    , m_session(std::move(dependencies.session))
    , m_submitActivation(std::move(dependencies.submitActivation))
    , m_defaults(dependencies.defaults)
    , m_clock(dependencies.clock)
{ }

TunnelManager::~TunnelManager() = default;

void TunnelManager::setManagedByMDM(std::function<bool()> managedByMDM)
{
    m_managedByMDM = std::move(managedByMDM);
}

// Reads the configuration first and the connection status second, then restarts the watch. A
// failed load ends early with `unavailable` and keeps the configuration known so far.
QCoro::Task<> TunnelManager::refresh()
{
    // The QPointer turns null when the manager is destroyed during a wait, and the local copy of
    // the session keeps that object alive until this coroutine ends.
    const QPointer<TunnelManager> self(this);
    const auto session = m_session;
    auto loaded = co_await session->loadConfiguration();
    if (!self)
        co_return;
    if (const auto* error = std::get_if<TunnelControlError>(&loaded)) {
        tunnelLog().error(u"loadAllFromPreferences: "_s + error->description);
        captureError(error->description, feature(u"tunnel-load"_s));
        setStatus(ProtectionStatus::unavailable);
        setLastError(vpnSubsystemErrorMessage(*error));
        co_return;
    }
    m_manager = std::get<std::optional<VPNConfiguration>>(std::move(loaded));
    const auto connectionStatus = co_await session->fetchStatus();
    if (!self)
        co_return;
    // No answer counts as `invalid`, which is shown as off.
    m_connectionStatus = connectionStatus.value_or(TunnelConnectionStatus::invalid);
    observeStatus();
    statusDidChange();
    // While a streak of failed starts lasts, the restart loop message must stay visible, so a
    // refresh does not wipe it.
    if (!m_flapDetector.holdsStreak())
        setLastError(std::nullopt);
}

QCoro::Task<bool> TunnelManager::resumeProtectionIfConfigured()
{
    const QPointer<TunnelManager> self(this);
    const auto session = m_session;
    const auto loaded = co_await session->loadConfiguration();
    // A failed lookup counts as configured: the caller must not treat protection as never set up.
    bool configured = true;
    // Kept apart from `configured`: after a failed lookup the caller hears "configured", but
    // nothing is started.
    bool enable = false;
    if (const auto* error = std::get_if<TunnelControlError>(&loaded)) {
        tunnelLog().error(u"resumeProtectionIfConfigured: "_s + error->description);
    } else {
        configured = std::get<std::optional<VPNConfiguration>>(loaded).has_value();
        enable = configured;
    }
    if (enable && self)
        co_await enableProtection(false);
    co_return configured;
}

// Takes the whole path from service activation to a running tunnel. It stops at the first failure,
// which failEnable() publishes, or when activation has not completed; after an approval
// handleExtensionStateChange() calls it again.
QCoro::Task<> TunnelManager::enableProtection(bool userInitiated)
{
    const QPointer<TunnelManager> self(this);
    const auto session = m_session;
    setLastError(std::nullopt);
    setVpnPermissionDenied(false);
    const bool active = co_await ensureSystemExtension();
    if (!self || !active)
        co_return;

    auto loaded = co_await session->loadConfiguration();
    if (!self)
        co_return;
    if (const auto* error = std::get_if<TunnelControlError>(&loaded)) {
        failEnable(*error);
        co_return;
    }
    auto stored = std::get<std::optional<VPNConfiguration>>(std::move(loaded));
    const bool existed = stored.has_value();
    VPNConfiguration configuration = stored.value_or(VPNConfiguration {});

    const bool managed = m_managedByMDM();
    // A configuration that exists and is managed is used as stored. A new one, or one that is not
    // managed, is written, so a managed computer without a configuration still gets its first.
    if (!(existed && managed)) {
        auto saved = co_await saveConfiguration(session, configuration, existed);
        if (!self)
            co_return;
        if (const auto* error = std::get_if<TunnelControlError>(&saved)) {
            failEnable(*error);
            co_return;
        }
        configuration = std::get<VPNConfiguration>(std::move(saved));
    }
    // Must be set before statusDidChange(), which reports off as long as there is no
    // configuration.
    m_manager = configuration;
    const auto connectionStatus = co_await session->fetchStatus();
    if (!self)
        co_return;
    m_connectionStatus = connectionStatus.value_or(TunnelConnectionStatus::invalid);
    observeStatus();
    statusDidChange();

    // A tunnel that is up or coming up is not started again.
    const bool running = m_connectionStatus == TunnelConnectionStatus::connected
        || m_connectionStatus == TunnelConnectionStatus::connecting;
    // A managed configuration that connects on demand is left to come up by itself, unless a user asks.
    const bool leftToOnDemand
        = managed && existed && !userInitiated && configuration.enabled && configuration.onDemandEnabled;
    if (!running && !leftToOnDemand) {
        const auto error = co_await session->startTunnel();
        if (!self)
            co_return;
        if (error) {
            failEnable(*error);
            co_return;
        }
        // The status read before the start is out of date now, and the reload below is sent only
        // to a connected tunnel.
        const auto started = co_await session->fetchStatus();
        if (!self)
            co_return;
        m_connectionStatus = started.value_or(TunnelConnectionStatus::invalid);
    }
    statusDidChange();
    co_await reloadProviderHostList();
    if (!self)
        co_return;
    // The watch may have moved the status during the reload. Publishing the same status again
    // records no failure, because failures are found by comparing the previous status with the new
    // one.
    statusDidChange();
}

QCoro::Task<> TunnelManager::reloadProviderHostList()
{
    if (!m_manager || m_connectionStatus != TunnelConnectionStatus::connected)
        co_return;
    QByteArray message("reload");
    auto call = m_session->sendProviderMessage(std::move(message));
    // The wait is bounded, so a daemon that stays silent delays enableProtection() by this
    // time-out at most.
    const auto answer
        = co_await withTimeout(std::move(call), std::chrono::milliseconds(kProviderMessageTimeout), m_clock);
    // Only the static log is touched after the wait: the manager may be gone by now.
    if (!answer)
        tunnelLog().error(u"sendProviderMessage: the DNS filter service did not answer within %1 s"_s.arg(
            kProviderMessageTimeout.count()));
    else if (const auto* error = std::get_if<TunnelControlError>(&*answer))
        tunnelLog().error(u"sendProviderMessage: "_s + error->description);
}

// Owns its session through the parameter and uses no manager. The tunnel is stopped before its
// configuration is removed; when loading fails or finds none, nothing is done.
QCoro::Task<> TunnelManager::removeConfiguration(std::shared_ptr<TunnelProviderSession> session)
{
    const auto loaded = co_await session->loadConfiguration();
    const auto* stored = std::get_if<std::optional<VPNConfiguration>>(&loaded);
    if (stored && stored->has_value()) {
        co_await session->stopTunnel();
        co_await session->removeConfiguration();
    }
}

bool TunnelManager::canEnableProtection(ProtectionStatus status, const SystemExtensionState& extensionState)
{
    // Stopping is accepted as well as off, so protection can be asked for again before the tunnel
    // is fully down.
    if (status != ProtectionStatus::off && status != ProtectionStatus::stopping)
        return false;
    switch (extensionState.kind) {
    case SystemExtensionState::Kind::activating:
    case SystemExtensionState::Kind::awaitingApproval:
    case SystemExtensionState::Kind::rebootRequired:
        return false;
    // A failed activation may be tried again, while the cases above either have a request under
    // way or need a restart first.
    case SystemExtensionState::Kind::failed:
    case SystemExtensionState::Kind::unknown:
    case SystemExtensionState::Kind::activated:
        break;
    }
    return true;
}

QCoro::Task<bool> TunnelManager::ensureSystemExtension()
{
    if (m_extensionState.kind == SystemExtensionState::Kind::activated)
        co_return true;
    // Made once and kept, so enable calls that overlap wait for the same request instead of each
    // asking for activation.
    if (!m_activator) {
        m_activator = std::make_unique<SystemExtensionActivator>(m_submitActivation);
        const QPointer<TunnelManager> self(this);
        m_activator->setOnStateChange([self](SystemExtensionState state) {
            if (self)
                self->handleExtensionStateChange(state);
        });
    }
    const QPointer<TunnelManager> self(this);
    const SystemExtensionState state = co_await m_activator->activate();
    if (!self)
        co_return false;
    setExtensionState(state);
    // The activator answers here at the approval prompt while its request goes on. The flag makes
    // the later `activated` report resume the enabling that stops now. When activation succeeds
    // without a prompt the flag stays unset and the caller simply continues.
    if (state.kind == SystemExtensionState::Kind::awaitingApproval)
        m_enableAfterApproval = true;
    co_return state.kind == SystemExtensionState::Kind::activated;
}

void TunnelManager::handleExtensionStateChange(const SystemExtensionState& state)
{
    setExtensionState(state);
    if (state.kind != SystemExtensionState::Kind::activated || !m_enableAfterApproval)
        return;
    // Cleared first, so one approval leads to one new attempt.
    m_enableAfterApproval = false;
    // Runs from the event loop, after the activator has finished handing out this state. With
    // `this` as context, Qt drops the call if the manager is destroyed first.
    QTimer::singleShot(0, this, [this] { enableProtection(false); });
}

// Saves and reads back, so the result is what the store holds and not what was sent. A save that
// is followed by an empty load counts as failed.
QCoro::Task<std::variant<VPNConfiguration, TunnelControlError>> TunnelManager::saveConfiguration(
    std::shared_ptr<TunnelProviderSession> session, VPNConfiguration configuration, bool existed)
{
    makeTunnelConfiguration(configuration);
    std::optional<TunnelControlError> error = co_await session->saveConfiguration(configuration);
    if (!error) {
        auto reloaded = co_await session->loadConfiguration();
        if (auto* loadError = std::get_if<TunnelControlError>(&reloaded))
            error = *loadError;
        else if (auto& stored = std::get<std::optional<VPNConfiguration>>(reloaded))
            configuration = *stored;
        else
            error = TunnelControlError {TunnelControlError::Kind::failed, u"The VPN configuration was not saved."_s};
    }
    // An administrator's refusal of a change to a configuration that is already enabled leaves it running.
    if (error && error->kind == TunnelControlError::Kind::permissionDenied && existed) {
        // Example: the user has an enabled configuration and the administrator declines the
        // update. It is loaded again and returned as a success. If it is gone or disabled, the
        // denial stands.
        auto again = co_await session->loadConfiguration();
        if (auto* loadError = std::get_if<TunnelControlError>(&again)) {
            error = *loadError;
        } else if (auto& stored = std::get<std::optional<VPNConfiguration>>(again); stored && stored->enabled) {
            configuration = *stored;
            error.reset();
        }
    }
    std::variant<VPNConfiguration, TunnelControlError> result = configuration;
    if (error)
        result = *error;
    co_return result;
}

void TunnelManager::observeStatus()
{
    // The watch runs detached under the token that restart() returns, and its loop ends once that
    // token is cancelled.
    watchStatus(m_statusTask.restart());
}

// Long-polls the daemon: it passes the status it knows and waits for a different one. Waits that
// the daemon kept are followed by the next at once, others by a growing pause.
QCoro::Task<> TunnelManager::watchStatus(CancelToken token)
{
    const QPointer<TunnelManager> self(this);
    const auto session = m_session;
    Clock* clock = m_clock;
    // The daemon keeps a wait until the status moves or its bound passes: an answer without news much sooner
    // means it did not keep this one (its places are taken), and asking again at once would only repeat that.
    const auto keptLongEnough = scaledInterval(TunnelControl::kStatusChangeBound) / 2;
    auto retryDelay = scaledInterval(kStatusRetryDelay);
    while (!token.isCancelled()) {
        // Copied before the wait, because enableProtection() or refresh() may change the member
        // meanwhile.
        const TunnelConnectionStatus seen = m_connectionStatus;
        const auto askedAt = clock->elapsed();
        auto change = co_await session->waitForStatusChange(seen, scaledInterval(kStatusWait), token);
        if (!self || token.isCancelled())
            co_return;
        // Kept means a new status, or the old one after at least half the bound. It is computed
        // before the fallback below fills `change`, so a status fetched there still leads to a
        // pause.
        const bool kept = change && (*change != seen || clock->elapsed() - askedAt >= keptLongEnough);
        if (!change) {
            // No answer within the wait, or no daemon: ask once more.
            change = co_await session->fetchStatus();
            if (!self || token.isCancelled())
                co_return;
            // A daemon that does not answer runs no tunnel.
            if (!change && m_connectionStatus != TunnelConnectionStatus::invalid)
                change = TunnelConnectionStatus::disconnected;
        }
        // Compared with the present member and not with `seen`, so a change that was already
        // published during the wait is not handled twice.
        if (change && *change != m_connectionStatus) {
            m_connectionStatus = *change;
            statusDidChange();
        }
        if (kept) {
            retryDelay = scaledInterval(kStatusRetryDelay);
            continue;
        }
        co_await clock->sleep(retryDelay, token);
        // The pause doubles after each answer that was not kept, d, 2d, 4d and so on up to the
        // limit, and starts again at d after a kept one.
        retryDelay = std::min<std::chrono::milliseconds>(retryDelay * 2, scaledInterval(kStatusRetryLimit));
    }
}

// Publishes the status and derives failures from the step taken: connecting to off is a failed
// start, on to off a stop. A tunnel that is seen stopping in between is recorded as neither.
void TunnelManager::statusDidChange()
{
    // Must be read before setStatus() overwrites it.
    const ProtectionStatus previous = m_status;
    const ProtectionStatus next = m_manager ? protectionStatus(m_connectionStatus) : ProtectionStatus::off;
    setStatus(next);
    if (next == ProtectionStatus::on) {
        if (m_flapDetector.holdsStreak())
            tunnelLog().notice(u"tunnel connected after a failure streak"_s);
        // A connection ends the streak, so only failed starts without a success between them add
        // up to a loop.
        m_flapDetector.failures.clear();
        setLastError(std::nullopt);
    } else if (next == ProtectionStatus::off && previous == ProtectionStatus::connecting) {
        recordTunnelFailure(true);
    } else if (next == ProtectionStatus::off && previous == ProtectionStatus::on) {
        recordTunnelFailure(false);
    }
}

void TunnelManager::recordTunnelFailure(bool startFailed)
{
    // The short circuit keeps stops of a running tunnel out of the detector. The time is taken
    // here, before the report waits for the daemon's reason.
    const bool loop = startFailed && m_flapDetector.recordFailedStart(m_clock->now());
    if (!m_manager)
        return;
    reportTunnelFailure(startFailed, loop);
}

// Runs detached to fetch the reason. `loop` is true only for the failure that completes the
// streak, so the crash report and the loop's log entry are not repeated by the failures after it.
QCoro::Task<> TunnelManager::reportTunnelFailure(bool startFailed, bool loop)
{
    const QPointer<TunnelManager> self(this);
    const auto session = m_session;
    const auto error = co_await session->fetchLastDisconnectError();
    if (!self)
        co_return;
    const QString description = lastDisconnectDescription(error);
    if (startFailed)
        tunnelLog().error(u"tunnel failed to start: "_s + description);
    else
        tunnelLog().notice(u"tunnel stopped: "_s + description);
    if (loop) {
        const QString area = u"tunnel-restart-loop"_s;
        if (error) {
            captureError(*error, feature(area));
        } else if (crashReportingStarted()) {
            if (auto* reporter = CrashReporter::shared())
                reporter->captureMessage(u"Tunnel restart loop"_s,
                    [area](CrashScope& scope) { tagCrashFeatureWithErrorLevel(scope, area); });
        }
        tunnelLog().error(u"tunnel is restarting in a loop (%1 failed starts in %2s). The daemon keeps retrying a "
                          u"tunnel that cannot run. Last error: %3. Check journalctl -u vantrel-desktop-agent-dns for "
                          u"the daemon's lines about it."_s.arg(m_flapDetector.threshold)
                              .arg(qint64(m_flapDetector.window))
                              .arg(description));
    }
    // Asked again after the wait: a connection made meanwhile has cleared the streak, and the
    // message must not come back. Later failures in a streak refresh the text with their own
    // reason.
    if (m_flapDetector.holdsStreak())
        setLastError(restartLoopText(error, description));
}

void TunnelManager::failEnable(const TunnelControlError& error)
{
    tunnelLog().error(u"enableProtection: "_s + error.description);
    // A denial is a decision and not a fault: it is published through its own flag, without an
    // error text or a crash report.
    if (isPermissionDeniedError(error)) {
        setLastError(std::nullopt);
        setVpnPermissionDenied(true);
        return;
    }
    setLastError(vpnSubsystemErrorMessage(error));
    captureError(error.description, feature(u"tunnel-enable"_s));
}

void TunnelManager::setStatus(ProtectionStatus status)
{
    // Unlike the setters below, this one emits even when the value is unchanged, so receivers must
    // cope with repeats.
    m_status = status;
    if (m_defaults)
        recordLaunchProtectionState(status, *m_defaults);
    emit statusChanged(status);
}

void TunnelManager::setLastError(std::optional<QString> error)
{
    // Clearing an error that is not set emits nothing, so callers may reset it freely.
    if (m_lastError == error)
        return;
    m_lastError = std::move(error);
    emit lastErrorChanged();
}

void TunnelManager::setVpnPermissionDenied(bool denied)
{
    if (m_vpnPermissionDenied == denied)
        return;
    m_vpnPermissionDenied = denied;
    emit vpnPermissionDeniedChanged(denied);
}

void TunnelManager::setExtensionState(const SystemExtensionState& state)
{
    if (m_extensionState == state)
        return;
    m_extensionState = state;
    emit extensionStateChanged(state);
}

QString vpnSubsystemErrorMessage(const TunnelControlError& error)
{
    // Only an unreachable subsystem gets a prepared text; other errors show their own description.
    if (error.kind == TunnelControlError::Kind::unreachable)
        return platformText(PlatformText::vpnSubsystemUnreachable);
    return error.description;
}

bool isPermissionDeniedError(const TunnelControlError& error)
{
    // The text is searched too, so an error of another kind that reads "Permission Denied" is
    // treated as a denial by failEnable(). saveConfiguration() goes by the kind alone.
    return error.kind == TunnelControlError::Kind::permissionDenied
        || error.description.contains(u"permission denied"_s, Qt::CaseInsensitive);
}

} // namespace vantrel
