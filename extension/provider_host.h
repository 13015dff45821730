#pragma once

#include "core/kit/async_mutex.h"
#include "core/kit/cancel_token.h"
#include "core/kit/clock.h"
#include "core/tunnel_connection_status.h"
#include "extension/packet_tunnel_provider.h"
#include "extension/vpn_configuration.h"
#include "platform/power/sleep_monitor.h"
#include "platform/tunnel_network/tunnel_network_configurator.h"

#include <QObject>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace vantrel {

// Why the host stops a tunnel; logged by the provider as the integer value.
enum class TunnelStopReason {
    userInitiated = 1,
    configurationDisabled = 2,
    configurationRemoved = 3,
    daemonExiting = 4,
    providerFailed = 5
};

// Plays the system's part for the daemon's tunnel: keeps the VPN configuration, creates a new provider for
// each start, passes sleep, wake and app messages to it, and reports the tunnel's status. A configuration
// that is enabled and connects always keeps its tunnel up: after a start that failed, after the tunnel
// ended by itself and when the split-DNS service appears, the host starts it again, waiting 1 s after the
// first failure and twice as long after each further one, up to 60 s. Only the stop and removal calls,
// which callers make once authorized, keep it down. Everything runs on the main thread's event loop;
// starts and stops run one after another.
class ProviderHost final : public QObject
{
    Q_OBJECT

public:
    // A provider for a new tunnel (with its link opened), or the reason there is none.
    using ProviderFactory = std::function<std::variant<std::shared_ptr<PacketTunnelProvider>, QString>()>;

    static constexpr std::chrono::milliseconds kFirstRestartDelay {1000};
    static constexpr std::chrono::milliseconds kMaximumRestartDelay {60'000};

    // `configurator` removes a stopped tunnel's settings and must outlive the host. Restarts wait on `clock`.
    ProviderHost(VPNConfigurationStore store, ProviderFactory makeProvider, TunnelNetworkConfigurator* configurator,
        std::unique_ptr<SleepMonitor> sleepMonitor, Clock* clock = &Clock::system());
    ~ProviderHost() override;

    // Watches sleep and starts the tunnel when the stored configuration connects always.
    void start();
    // Stops the tunnel, if any, and takes its settings down; nothing starts it again.
    QCoro::Task<> shutDown();
    // The split-DNS service the tunnel relies on has appeared: a connect-always tunnel that is down starts now.
    void splitDnsAppeared();

    std::optional<VPNConfiguration> loadConfiguration() const;
    // Stores the configuration; a disabled one stops the tunnel, one that connects always starts it.
    QCoro::Task<bool> saveConfiguration(VPNConfiguration configuration);
    QCoro::Task<bool> removeConfiguration();

    // None once the tunnel is connected (or already was), else why it is not.
    QCoro::Task<std::optional<QString>> startTunnel(QVariantMap options);
    QCoro::Task<> stopTunnel(TunnelStopReason reason = TunnelStopReason::userInitiated);

    TunnelConnectionStatus status() const { return m_status; }
    // Why the last tunnel ended other than by a stop request, or failed to start.
    std::optional<QString> lastDisconnectError() const { return m_lastDisconnectError; }

    // The provider's answer to the user `caller`; none when the tunnel is not connected or the provider answers
    // with no data.
    std::optional<QByteArray> sendProviderMessage(const QByteArray& message, uint caller);

signals:
    void statusChanged(vantrel::TunnelConnectionStatus status);

private:
    QCoro::Task<std::optional<QString>> startLocked(QVariantMap options);
    QCoro::Task<> stopLocked(TunnelStopReason reason);
    // The provider ended its tunnel by itself.
    QCoro::Task<> tunnelCancelled(std::weak_ptr<PacketTunnelProvider> provider, QString error);
    bool keepsTunnelUp() const;
    // Arms the next restart after the current back-off, when the configuration keeps the tunnel up.
    void restartLater();
    QCoro::Task<> restartAfter(std::chrono::milliseconds delay, CancelToken cancel);
    void cancelPendingRestart();
    void setStatus(TunnelConnectionStatus status);
    void sleepChanged(bool goingToSleep);

    VPNConfigurationStore m_store;
    ProviderFactory m_makeProvider;
    TunnelNetworkConfigurator* m_configurator;
    std::unique_ptr<SleepMonitor> m_sleepMonitor;
    AsyncMutex m_operations;
    std::shared_ptr<PacketTunnelProvider> m_provider;
    TunnelConnectionStatus m_status = TunnelConnectionStatus::invalid;
    std::optional<QString> m_lastDisconnectError;
    Clock* m_clock;
    CancelToken m_pendingRestart;
    std::chrono::milliseconds m_restartDelay = kFirstRestartDelay;
    // When the running tunnel connected, on `m_clock`'s elapsed time.
    std::chrono::milliseconds m_connectedAt {0};
    bool m_shuttingDown = false;
};

} // namespace vantrel
