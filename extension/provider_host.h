#pragma once

#include "core/kit/async_mutex.h"
#include "core/tunnel_connection_status.h"
#include "extension/packet_tunnel_provider.h"
#include "extension/vpn_configuration.h"
#include "platform/power/sleep_monitor.h"
#include "platform/tunnel_network/tunnel_network_configurator.h"

#include <QObject>

#include <qcorotask.h>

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
    daemonExiting = 4
};

// Plays the system's part for the daemon's tunnel: keeps the VPN configuration, creates a new provider for
// each start, passes sleep, wake and app messages to it, and reports the tunnel's status. Everything runs
// on the main thread's event loop; starts and stops run one after another.
class ProviderHost final : public QObject
{
    Q_OBJECT

public:
    // A provider for a new tunnel (with its link opened), or the reason there is none.
    using ProviderFactory = std::function<std::variant<std::shared_ptr<PacketTunnelProvider>, QString>()>;

    // `configurator` removes a stopped tunnel's settings and must outlive the host.
    ProviderHost(VPNConfigurationStore store, ProviderFactory makeProvider, TunnelNetworkConfigurator* configurator,
        std::unique_ptr<SleepMonitor> sleepMonitor);
    ~ProviderHost() override;

    // Watches sleep and starts the tunnel when the stored configuration connects always.
    void start();
    // Stops the tunnel, if any, and takes its settings down.
    QCoro::Task<> shutDown();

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

    // The provider's answer; none when the tunnel is not connected or the provider answers with no data.
    std::optional<QByteArray> sendProviderMessage(const QByteArray& message);

signals:
    void statusChanged(vantrel::TunnelConnectionStatus status);

private:
    QCoro::Task<std::optional<QString>> startLocked(QVariantMap options);
    QCoro::Task<> stopLocked(TunnelStopReason reason);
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
};

} // namespace vantrel
