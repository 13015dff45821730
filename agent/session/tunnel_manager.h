#pragma once

#include "agent/session/protection_status.h"
#include "agent/session/system_extension_activator.h"
#include "agent/session/system_extension_state.h"
#include "agent/session/tunnel_flap_detector.h"
#include "agent/session/tunnel_provider_session.h"
#include "core/kit/clock.h"
#include "core/kit/task_slot.h"

#include <QObject>
#include <QSettings>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

// The agent's one owner of the VPN configuration that runs the daemon's tunnel: activates the daemon's
// system service, creates and enables the configuration, starts the tunnel, watches its status and turns
// it into a `ProtectionStatus`, watches for restart loops, and asks a running tunnel to pull its policy at
// once. Nothing turns protection off; only removing the configuration ends it. Every flow checks after each
// wait that the manager still exists, so the manager may go at any time. Use it on the main thread.
class TunnelManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(vantrel::ProtectionStatus status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
    Q_PROPERTY(bool vpnPermissionDenied READ vpnPermissionDenied NOTIFY vpnPermissionDeniedChanged)
    Q_PROPERTY(vantrel::SystemExtensionState extensionState READ extensionState NOTIFY extensionStateChanged)

public:
    // Bounds the provider message "reload": a silent daemon must not hold up the flows that send it.
    static constexpr std::chrono::seconds kProviderMessageTimeout {5};
    // How long the status observer waits for one answer (the daemon answers within its own, shorter bound).
    // When the daemon did not keep the wait (no answer, or one that came at once with nothing new) the observer
    // pauses before it asks again: `kStatusRetryDelay` at first, twice as long after each further such answer,
    // up to `kStatusRetryLimit`. All shrink with the interval scale.
    static constexpr std::chrono::seconds kStatusWait {60};
    static constexpr std::chrono::seconds kStatusRetryDelay {2};
    static constexpr std::chrono::seconds kStatusRetryLimit {30};

    struct Dependencies
    {
        std::shared_ptr<TunnelProviderSession> session;
        SystemExtensionActivator::Submit submitActivation;
        // The standard defaults, where the launch state is recorded; must outlive the manager.
        QSettings* defaults = nullptr;
        Clock* clock = &Clock::system();

        // The daemon's tunnel control over its socket and the process's daemon service.
        static Dependencies system(QSettings* defaults);
    };

    TunnelManager(ProtectionStatus status, Dependencies dependencies, QObject* parent = nullptr);
    ~TunnelManager() override;

    ProtectionStatus status() const { return m_status; }
    std::optional<QString> lastError() const { return m_lastError; }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }
    bool vpnPermissionDenied() const { return m_vpnPermissionDenied; }
    SystemExtensionState extensionState() const { return m_extensionState; }

    // Whether protection on this computer is managed by its administrator; answers false until replaced.
    void setManagedByMDM(std::function<bool()> managedByMDM);

    // Reloads the configuration and the status. Never throws.
    QCoro::Task<> refresh();
    // True when a configuration exists (protection is re-asserted) and when the lookup failed.
    QCoro::Task<bool> resumeProtectionIfConfigured();
    // `userInitiated`: a user asked for protection. Every outcome shows in the published values.
    QCoro::Task<> enableProtection(bool userInitiated);
    // While the tunnel is connected, sends the provider message "reload" and waits, at most
    // `kProviderMessageTimeout`, for the answer.
    QCoro::Task<> reloadProviderHostList();

    // Stops and removes the configuration; needs no manager. Never throws.
    static QCoro::Task<> removeConfiguration(std::shared_ptr<TunnelProviderSession> session);

    static bool canEnableProtection(ProtectionStatus status, const SystemExtensionState& extensionState);

signals:
    // On every assignment, also when the value stays the same.
    void statusChanged(vantrel::ProtectionStatus status);
    void lastErrorChanged();
    void vpnPermissionDeniedChanged(bool denied);
    void extensionStateChanged(const vantrel::SystemExtensionState& state);

private:
    QCoro::Task<bool> ensureSystemExtension();
    void handleExtensionStateChange(const SystemExtensionState& state);
    // The configuration as stored after the save, or why it could not be saved.
    static QCoro::Task<std::variant<VPNConfiguration, TunnelControlError>> saveConfiguration(
        std::shared_ptr<TunnelProviderSession> session, VPNConfiguration configuration, bool existed);
    void observeStatus();
    QCoro::Task<> watchStatus(CancelToken token);
    void statusDidChange();
    void recordTunnelFailure(bool startFailed);
    QCoro::Task<> reportTunnelFailure(bool startFailed, bool loop);
    void failEnable(const TunnelControlError& error);

    void setStatus(ProtectionStatus status);
    void setLastError(std::optional<QString> error);
    void setVpnPermissionDenied(bool denied);
    void setExtensionState(const SystemExtensionState& state);

    ProtectionStatus m_status;
    std::optional<QString> m_lastError;
    bool m_vpnPermissionDenied = false;
    SystemExtensionState m_extensionState;
    // The configuration as last loaded; none when the daemon holds none.
    std::optional<VPNConfiguration> m_manager;
    // The tunnel's status as the daemon last reported it.
    TunnelConnectionStatus m_connectionStatus = TunnelConnectionStatus::invalid;
    std::function<bool()> m_managedByMDM = [] { return false; };
    TaskSlot m_statusTask;
    TunnelFlapDetector m_flapDetector;
    std::unique_ptr<SystemExtensionActivator> m_activator;
    bool m_enableAfterApproval = false;

    std::shared_ptr<TunnelProviderSession> m_session;
    SystemExtensionActivator::Submit m_submitActivation;
    QSettings* m_defaults;
    Clock* m_clock;
};

// The user's text for a failed call on the VPN configuration or tunnel.
QString vpnSubsystemErrorMessage(const TunnelControlError& error);
bool isPermissionDeniedError(const TunnelControlError& error);

} // namespace vantrel
