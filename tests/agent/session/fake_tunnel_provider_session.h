#pragma once

#include "agent/session/tunnel_provider_session.h"
#include "core/kit/one_shot.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace vantrel::test {

// GCC 12 moves from a member named in a co_return, so every answer below is copied into a local first.
// The daemon's tunnel control as a script: a stored configuration, a status that tests move, and the calls
// made, in order. A start moves the status to `statusAfterStart`. Waits for a status change park until the
// status moves or `releaseWaiters`.
class FakeTunnelProviderSession final : public TunnelProviderSession
{
public:
    std::optional<VPNConfiguration> stored;
    std::optional<TunnelControlError> loadError;
    std::optional<TunnelControlError> saveError;
    std::optional<TunnelControlError> startError;
    TunnelConnectionStatus status = TunnelConnectionStatus::invalid;
    TunnelConnectionStatus statusAfterStart = TunnelConnectionStatus::connected;
    std::optional<QString> lastDisconnectError;
    // The provider message is never answered.
    bool providerSilent = false;
    QStringList calls;
    std::vector<VPNConfiguration> saved;

    void setStatus(TunnelConnectionStatus next)
    {
        status = next;
        for (const auto& waiter : std::exchange(m_waiters, {}))
            waiter->set(next);
    }

    void releaseWaiters()
    {
        for (const auto& waiter : std::exchange(m_waiters, {}))
            waiter->set(std::nullopt);
        if (m_silence)
            m_silence->set(true);
    }

    QCoro::Task<std::variant<std::optional<VPNConfiguration>, TunnelControlError>> loadConfiguration() override
    {
        calls.append(QStringLiteral("load"));
        std::variant<std::optional<VPNConfiguration>, TunnelControlError> result = stored;
        if (loadError)
            result = *loadError;
        co_return result;
    }

    QCoro::Task<std::optional<TunnelControlError>> saveConfiguration(VPNConfiguration configuration) override
    {
        calls.append(QStringLiteral("save"));
        if (!saveError) {
            saved.push_back(configuration);
            stored = configuration;
        }
        const auto error = saveError;
        co_return error;
    }

    QCoro::Task<bool> removeConfiguration() override
    {
        calls.append(QStringLiteral("remove"));
        stored.reset();
        co_return true;
    }

    QCoro::Task<std::optional<TunnelControlError>> startTunnel() override
    {
        calls.append(QStringLiteral("start"));
        if (!startError)
            setStatus(statusAfterStart);
        const auto error = startError;
        co_return error;
    }

    QCoro::Task<> stopTunnel() override
    {
        calls.append(QStringLiteral("stop"));
        setStatus(TunnelConnectionStatus::disconnected);
        co_return;
    }

    QCoro::Task<std::optional<TunnelConnectionStatus>> fetchStatus() override
    {
        const std::optional<TunnelConnectionStatus> current = status;
        co_return current;
    }

    QCoro::Task<std::optional<TunnelConnectionStatus>> waitForStatusChange(
        TunnelConnectionStatus seen, std::chrono::milliseconds) override
    {
        const std::optional<TunnelConnectionStatus> current = status;
        if (seen != status)
            co_return current;
        auto waiter = std::make_shared<OneShot<std::optional<TunnelConnectionStatus>>>();
        m_waiters.push_back(waiter);
        const auto next = co_await *waiter;
        co_return next;
    }

    QCoro::Task<std::optional<QString>> fetchLastDisconnectError() override
    {
        const auto error = lastDisconnectError;
        co_return error;
    }

    QCoro::Task<std::variant<QByteArray, TunnelControlError>> sendProviderMessage(QByteArray message) override
    {
        calls.append(QStringLiteral("message ") + QString::fromUtf8(message));
        if (providerSilent) {
            if (!m_silence)
                m_silence = std::make_shared<OneShot<bool>>();
            const auto silence = m_silence;
            co_await *silence;
        }
        co_return QByteArray("ok");
    }

private:
    std::vector<std::shared_ptr<OneShot<std::optional<TunnelConnectionStatus>>>> m_waiters;
    std::shared_ptr<OneShot<bool>> m_silence;
};

} // namespace vantrel::test
