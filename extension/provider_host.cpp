#include "extension/provider_host.h"

#include "platform/logging/logger.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vantrel {

namespace {

const Logger& dnsLog()
{
    static const Logger log(u"dns"_s);
    return log;
}

} // namespace

ProviderHost::ProviderHost(VPNConfigurationStore store, ProviderFactory makeProvider,
    TunnelNetworkConfigurator* configurator, std::unique_ptr<SleepMonitor> sleepMonitor, Clock* clock)
    : m_store(std::move(store))
    , m_makeProvider(std::move(makeProvider))
    , m_configurator(configurator)
    , m_sleepMonitor(std::move(sleepMonitor))
    , m_clock(clock)
{
    if (m_store.load())
        m_status = TunnelConnectionStatus::disconnected;
}

ProviderHost::~ProviderHost()
{
    m_pendingRestart.cancel();
}

void ProviderHost::start()
{
    if (m_sleepMonitor && !m_sleepMonitor->start([this](bool goingToSleep) { sleepChanged(goingToSleep); }))
        dnsLog().notice(u"sleep and wake not watched"_s);
    if (keepsTunnelUp())
        startTunnel({});
}

QCoro::Task<> ProviderHost::shutDown()
{
    m_shuttingDown = true;
    co_await stopTunnel(TunnelStopReason::daemonExiting);
}

void ProviderHost::splitDnsAppeared()
{
    if (m_shuttingDown || m_provider || !keepsTunnelUp())
        return;
    dnsLog().notice(u"split DNS service appeared; starting the tunnel"_s);
    startTunnel({});
}

std::optional<VPNConfiguration> ProviderHost::loadConfiguration() const
{
    return m_store.load();
}

QCoro::Task<bool> ProviderHost::saveConfiguration(VPNConfiguration configuration)
{
    if (!m_store.save(configuration))
        co_return false;
    if (m_status == TunnelConnectionStatus::invalid)
        setStatus(TunnelConnectionStatus::disconnected);
    if (!configuration.enabled)
        co_await stopTunnel(TunnelStopReason::configurationDisabled);
    else if (configuration.connectsAlways())
        co_await startTunnel({});
    co_return true;
}

QCoro::Task<bool> ProviderHost::removeConfiguration()
{
    co_await stopTunnel(TunnelStopReason::configurationRemoved);
    if (!m_store.remove())
        co_return false;
    setStatus(TunnelConnectionStatus::invalid);
    co_return true;
}

QCoro::Task<std::optional<QString>> ProviderHost::startTunnel(QVariantMap options)
{
    cancelPendingRestart();
    const auto guard = co_await m_operations.lock();
    co_return co_await startLocked(std::move(options));
}

QCoro::Task<std::optional<QString>> ProviderHost::startLocked(QVariantMap options)
{
    if (m_provider)
        co_return std::nullopt;
    const auto configuration = m_store.load();
    if (!configuration)
        co_return u"no VPN configuration"_s;
    if (!configuration->enabled)
        co_return u"VPN configuration disabled"_s;

    setStatus(TunnelConnectionStatus::connecting);
    auto made = m_makeProvider();
    if (const auto* error = std::get_if<QString>(&made)) {
        m_lastDisconnectError = *error;
        dnsLog().error(u"tunnel not started: %1"_s.arg(*error));
        setStatus(TunnelConnectionStatus::disconnected);
        restartLater();
        co_return *error;
    }
    auto provider = std::get<std::shared_ptr<PacketTunnelProvider>>(std::move(made));
    const auto error = co_await provider->startTunnel(std::move(options));
    if (error) {
        // Whatever part of the settings did get applied goes again before the link closes.
        co_await m_configurator->tearDown();
        m_lastDisconnectError = error;
        setStatus(TunnelConnectionStatus::disconnected);
        restartLater();
        co_return error;
    }
    const std::weak_ptr<PacketTunnelProvider> weak = provider;
    provider->setCancelHandler([this, weak](QString cancelError) { tunnelCancelled(weak, std::move(cancelError)); });
    m_provider = std::move(provider);
    m_connectedAt = m_clock->elapsed();
    m_lastDisconnectError.reset();
    setStatus(TunnelConnectionStatus::connected);
    co_return std::nullopt;
}

QCoro::Task<> ProviderHost::stopTunnel(TunnelStopReason reason)
{
    // The callers' stops are authorized ones: the tunnel stays down, and a later failure backs off afresh.
    cancelPendingRestart();
    m_restartDelay = kFirstRestartDelay;
    const auto guard = co_await m_operations.lock();
    co_await stopLocked(reason);
}

QCoro::Task<> ProviderHost::stopLocked(TunnelStopReason reason)
{
    if (!m_provider)
        co_return;
    setStatus(TunnelConnectionStatus::disconnecting);
    const auto provider = std::exchange(m_provider, nullptr);
    provider->setCancelHandler(nullptr);
    co_await provider->stopTunnel(static_cast<int>(reason));
    if (const auto error = co_await m_configurator->tearDown())
        dnsLog().error(u"tunnel settings not removed: %1"_s.arg(*error));
    setStatus(m_store.load() ? TunnelConnectionStatus::disconnected : TunnelConnectionStatus::invalid);
}

QCoro::Task<> ProviderHost::tunnelCancelled(std::weak_ptr<PacketTunnelProvider> provider, QString error)
{
    const auto guard = co_await m_operations.lock();
    if (!m_provider || m_provider != provider.lock())
        co_return;
    dnsLog().error(u"tunnel lost: %1"_s.arg(error));
    // A tunnel that ran for a while before it was lost starts the back-off over.
    if (m_clock->elapsed() - m_connectedAt >= kMaximumRestartDelay)
        m_restartDelay = kFirstRestartDelay;
    // Kept before the status changes, so that whoever sees the tunnel off can ask why.
    m_lastDisconnectError = error;
    co_await stopLocked(TunnelStopReason::providerFailed);
    restartLater();
}

bool ProviderHost::keepsTunnelUp() const
{
    const auto configuration = m_store.load();
    return configuration && configuration->enabled && configuration->connectsAlways();
}

void ProviderHost::restartLater()
{
    if (m_shuttingDown || !keepsTunnelUp())
        return;
    m_pendingRestart.cancel();
    m_pendingRestart = CancelToken::create();
    const auto delay = m_restartDelay;
    m_restartDelay = std::min(delay * 2, kMaximumRestartDelay);
    dnsLog().notice(u"connect-always tunnel restarts in %1 ms"_s.arg(delay.count()));
    restartAfter(delay, m_pendingRestart);
}

QCoro::Task<> ProviderHost::restartAfter(std::chrono::milliseconds delay, CancelToken cancel)
{
    const bool waited = co_await m_clock->sleep(delay, cancel);
    if (!waited)
        co_return;
    const auto guard = co_await m_operations.lock();
    // A start, stop or removal while this waited for its turn has taken over.
    if (!cancel.isCancelled() && keepsTunnelUp())
        co_await startLocked({});
}

void ProviderHost::cancelPendingRestart()
{
    m_pendingRestart.cancel();
    m_pendingRestart = {};
}

std::optional<QByteArray> ProviderHost::sendProviderMessage(const QByteArray& message, uint caller)
{
    if (!m_provider || m_status != TunnelConnectionStatus::connected)
        return std::nullopt;
    std::optional<QByteArray> answer;
    m_provider->handleAppMessage(
        message, caller, [&answer](std::optional<QByteArray> data) { answer = std::move(data); });
    return answer;
}

void ProviderHost::setStatus(TunnelConnectionStatus status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged(status);
}

void ProviderHost::sleepChanged(bool goingToSleep)
{
    if (!m_provider || m_status != TunnelConnectionStatus::connected)
        return;
    if (goingToSleep)
        m_provider->sleep();
    else
        m_provider->wake();
}

} // namespace vantrel
