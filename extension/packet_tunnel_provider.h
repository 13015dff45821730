#pragma once

#include "core/hostname_policy.h"
#include "core/kit/async_mutex.h"
#include "core/kit/cancel_token.h"
#include "core/kit/clock.h"
#include "core/kit/locked_box.h"
#include "core/policy_evaluation.h"
#include "extension/dns_bootstrap_relay.h"
#include "extension/packet_answer_loop.h"
#include "platform/defaults/defaults_suite.h"
#include "platform/logging/rate_limited_log.h"
#include "platform/packet_flow/packet_flow.h"
#include "platform/path_monitor/path_monitor.h"
#include "platform/tunnel_network/tunnel_network_configurator.h"

#include <QByteArray>
#include <QDateTime>
#include <QStringList>
#include <QVariantMap>

#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

// The tunnel's provider: installs split DNS so that only the blocked domains (and the names with which
// clients find encrypted DNS) reach the tunnel, answers what arrives there, and keeps the blocked set in
// step with the organization's policies. The host creates one per tunnel start and calls it on the main
// thread's event loop; the packet path and other threads reach it only through its lock-guarded boxes.
class PacketTunnelProvider final : public std::enable_shared_from_this<PacketTunnelProvider>
{
public:
    using PolicySync
        = std::function<QCoro::Task<PolicyEvaluation>(QDateTime now, std::shared_ptr<DefaultsSuite>, CancelToken)>;

    // What the host hands a provider when it starts the tunnel.
    struct Environment
    {
        // Puts the settings onto the tunnel's link; outlives the provider.
        TunnelNetworkConfigurator* configurator = nullptr;
        QString linkName;
        std::unique_ptr<PacketFlow> packetFlow;
        std::unique_ptr<UDPConnector> relayConnector;
        BootstrapRelayOptions relayOptions;
        std::function<std::unique_ptr<PathMonitor>()> makePathMonitor;
        // The app-group suite; null when it cannot be opened.
        std::function<std::shared_ptr<DefaultsSuite>()> openSuite;
        PolicySync syncPolicies;
        // The time from one pull to the next pull due on its own; `steadyPullInterval` when none is given.
        std::function<std::chrono::milliseconds()> nextSteadyPull;
        Clock* clock = &Clock::system();
    };

    using AppMessageCompletion = std::function<void(std::optional<QByteArray>)>;
    // The host's answer to `cancelTunnelWithError`: it stops the tunnel and keeps the error.
    using CancelHandler = std::function<void(QString error)>;

    static constexpr std::chrono::seconds kStaleAfter {300};
    // The share of the steady interval by which a pull may come early.
    static constexpr double kSteadyPullJitter = 0.1;
    static constexpr std::chrono::seconds kMinimumWait {1};
    // From the start of one pull to the earliest pull that an ask brings; shrunk by the interval scale.
    static constexpr std::chrono::seconds kAskedPullSpacing {5};
    static constexpr std::chrono::seconds kMaximumWait {60};
    // After a pass, until what it freed is handed back to the system.
    static constexpr std::chrono::seconds kHeapSettleDelay {1};

    static const QString kTunnelAddress;
    static const QString kTunnelAddressV6;

    // The names with which clients discover or reach encrypted DNS, in the order they are appended.
    static const QStringList& builtInMatchDomains();
    // Routed into the tunnel when nothing is blocked.
    static const QStringList& placeholderMatchDomains();

    explicit PacketTunnelProvider(Environment environment);
    ~PacketTunnelProvider();
    PacketTunnelProvider(const PacketTunnelProvider&) = delete;
    PacketTunnelProvider& operator=(const PacketTunnelProvider&) = delete;

    // Platform callbacks.
    // Answers none when the tunnel is up, else the error text.
    QCoro::Task<std::optional<QString>> startTunnel(QVariantMap options);
    // Returns once the sync loop has ended; the host then removes the settings.
    QCoro::Task<> stopTunnel(int reason);
    void sleep();
    void wake();
    // "reload" pulls at once and is answered "ok"; anything else is answered with no data. `caller` is the user
    // who sent it, whose lines are counted on their own.
    void handleAppMessage(const QByteArray& message, uint caller, const AppMessageCompletion& completion);

    void setCancelHandler(CancelHandler handler) { m_cancelHandler = std::move(handler); }
    // Ends the tunnel from inside, when it can no longer run: its link went away.
    void cancelTunnelWithError(const QString& error);

    // Asks the provider that started last, if it still exists, to pull now. Callable from any thread.
    static void requestPolicyPull();
    // Callable from any thread. Asks are taken at most once per `kAskedPullSpacing`: any account with a session can
    // ask in a loop, and each pull is a call to the service.
    void requestNetworkPull();

    // Builds the settings for the stored list and hands them to the configurator.
    QCoro::Task<std::optional<QString>> applyTunnelSettings(QStringList storedMatchDomains);
    static QStringList normalizedMatchDomains(const QStringList& domains);

    void startLoops();
    void stopLoops();
    void pathChanged(PathStatus status);
    // Run by the packet path after every non-empty batch.
    void pullIfStale();

    static std::optional<QDateTime> nextPolicyExpiry(const QList<HostnamePolicy>& policies, const QDateTime& now);
    // The wait after a pass whose list was computed at `evaluatedAt`: from `now` until the first expiry after
    // `evaluatedAt`, within 1 to 60 s; 60 s when nothing expires. An expiry that passed while the pass ran (a slow
    // pull, a slow settings update) thus ends its grant after the shortest wait. The 60 s shrink with the
    // interval scale.
    static std::chrono::milliseconds nextCheckWait(
        const QList<HostnamePolicy>& policies, const QDateTime& evaluatedAt, const QDateTime& now);
    // The loop pulls on its own, with or without an agent to ask it, so that new deny policies reach the tunnel:
    // 300 s after the previous pull began, shrunk by the interval scale, less a random tenth of it, so that
    // devices started together do not pull together.
    static std::chrono::milliseconds steadyPullInterval();

    // The size of the blocked list of this process's last network pull; none before the first.
    static LockedBox<std::optional<qsizetype>>& lastBlockedHostCount();

    QStringList appliedMatchDomains() const;
    bool isReadingPackets() const { return m_isReadingPackets; }

private:
    QCoro::Task<> runSyncLoop(CancelToken cancel);
    // One pass: a pull or a recomputation, then the settings; gives the wait until the next one, none once
    // cancelled. Nothing of the pass outlives it.
    QCoro::Task<std::optional<std::chrono::milliseconds>> runSyncPass(CancelToken cancel);
    QCoro::Task<> applyIfMatchDomainsChanged(QStringList matchDomains, CancelToken cancel);
    QCoro::Task<> sleepUntilNextCheck(std::chrono::milliseconds wait);
    // Zero once the spacing since the last pull began has passed.
    std::chrono::milliseconds untilAskedPullMayStart() const;
    QStringList storedMatchDomains() const;
    void settingsApplied(const QStringList& domains);

    Environment m_environment;
    // Any user with a session can send app messages in a loop.
    RateLimitedLog m_pullNowLog;
    RateLimitedLog m_ignoredMessageLog;
    bool m_isReadingPackets = false;
    CancelToken m_syncTask;
    std::unique_ptr<PathMonitor> m_pathMonitor;
    LockedBox<bool> m_needsNetworkPull {true};
    // When the last pull began, on the clock's elapsed time; none before the first.
    LockedBox<std::optional<std::chrono::milliseconds>> m_pullStartedAt;
    // The sync loop's own, set by each pull: when the next pull is due without anyone asking.
    QDateTime m_steadyPullAt;
    LockedBox<std::optional<CancelToken>> m_sleepTask;
    LockedBox<bool> m_ignoreInitialPath {true};
    // One UTF-8 name per line: a list of many names kept as one block rather than a string each.
    QByteArray m_appliedMatchDomains;
    CancelHandler m_cancelHandler;
    // Held by the running sync loop for its whole life, so that a new loop starts only after the old one ended.
    AsyncMutex m_syncLoopRunning;
    // The relay writes its answers through the read loop, so it goes first.
    std::unique_ptr<PacketAnswerLoop> m_packetLoop;
    std::unique_ptr<DNSBootstrapRelay> m_bootstrapRelay;
};

} // namespace vantrel
