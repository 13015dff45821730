#pragma once

#include "agent/session/tunnel_provider_session.h"
#include "core/kit/clock.h"
#include "core/tunnel_control_protocol.h"
#include "platform/ipc/ipc_frame.h"

#include <QStringList>

#include <algorithm>
#include <memory>
#include <vector>

namespace vantrel::test {

// GCC 12 moves from a member named in a co_return, so every answer below is copied into a local first.
// The daemon's tunnel control as the agent meets it over the local service: a stored configuration, a status
// that tests move, and the calls made, in order. A start moves the status to `statusAfterStart`.
//
// It keeps the real contract of waits and time-outs, on `clock`: a status-change wait is answered at the
// status's next move, or with the status as it stands once the daemon's bound passes; the caller stops
// waiting at its own `wait` or its cancel. Each call holds one of the connection's places while it runs, and
// once every place is held, calls get no answer, as the real client's do.
class FakeTunnelProviderSession final : public TunnelProviderSession
{
public:
    explicit FakeTunnelProviderSession(Clock* clock = &Clock::system())
        : m_clock(clock)
    { }

    std::optional<VPNConfiguration> stored;
    std::optional<TunnelControlError> loadError;
    std::optional<TunnelControlError> saveError;
    std::optional<TunnelControlError> startError;
    TunnelConnectionStatus status = TunnelConnectionStatus::invalid;
    TunnelConnectionStatus statusAfterStart = TunnelConnectionStatus::connected;
    std::optional<QString> lastDisconnectError;
    // The provider message is never answered.
    bool providerSilent = false;
    // The daemon keeps none of this user's status-change waits, its places being all taken: each wait is answered
    // with the status as it stands, one round trip later.
    bool waitsAnsweredAtOnce = false;
    // The daemon answers status-change waits with no value, one round trip later; other calls it answers.
    bool waitsRefused = false;
    // Nothing is answered, as when the daemon refuses the agent or is gone.
    bool callsRefused = false;
    int statusWaits = 0;
    QStringList calls;
    std::vector<VPNConfiguration> saved;

    void setStatus(TunnelConnectionStatus next)
    {
        status = next;
        for (const auto& waiter : std::exchange(m_waiters, {})) {
            waiter->answer = next;
            waiter->ended.cancel();
        }
    }

    // Ends every wait, as a daemon that goes away does; held calls go on.
    void releaseWaiters()
    {
        for (const auto& waiter : std::exchange(m_waiters, {}))
            waiter->ended.cancel();
        m_silence.cancel();
        releaseCalls();
    }

    // The calls after the next `count` wait until `releaseCalls`, as calls do on a daemon slow to answer.
    void holdCallsAfter(int count) { m_passing = count; }

    void releaseCalls()
    {
        m_passing.reset();
        std::exchange(m_held, CancelToken::create()).cancel();
    }

    // Places of the connection held by calls that run or wait.
    int placesHeld() const { return m_placesHeld; }

    QCoro::Task<std::variant<std::optional<VPNConfiguration>, TunnelControlError>> loadConfiguration() override
    {
        calls.append(QStringLiteral("load"));
        std::variant<std::optional<VPNConfiguration>, TunnelControlError> result = unreachable();
        const bool entered = co_await enter();
        if (entered) {
            result = stored;
            if (loadError)
                result = *loadError;
            leave();
        }
        co_return result;
    }

    QCoro::Task<std::optional<TunnelControlError>> saveConfiguration(VPNConfiguration configuration) override
    {
        calls.append(QStringLiteral("save"));
        std::optional<TunnelControlError> error = unreachable();
        const bool entered = co_await enter();
        if (entered) {
            if (!saveError) {
                saved.push_back(configuration);
                stored = configuration;
            }
            error = saveError;
            leave();
        }
        co_return error;
    }

    QCoro::Task<bool> removeConfiguration() override
    {
        calls.append(QStringLiteral("remove"));
        bool removed = false;
        const bool entered = co_await enter();
        if (entered) {
            stored.reset();
            removed = true;
            leave();
        }
        co_return removed;
    }

    QCoro::Task<std::optional<TunnelControlError>> startTunnel() override
    {
        calls.append(QStringLiteral("start"));
        std::optional<TunnelControlError> error = unreachable();
        const bool entered = co_await enter();
        if (entered) {
            if (!startError)
                setStatus(statusAfterStart);
            error = startError;
            leave();
        }
        co_return error;
    }

    QCoro::Task<> stopTunnel() override
    {
        calls.append(QStringLiteral("stop"));
        const bool entered = co_await enter();
        if (entered) {
            setStatus(TunnelConnectionStatus::disconnected);
            leave();
        }
    }

    QCoro::Task<std::optional<TunnelConnectionStatus>> fetchStatus() override
    {
        std::optional<TunnelConnectionStatus> current;
        const bool entered = co_await enter();
        if (entered) {
            current = status;
            leave();
        }
        co_return current;
    }

    QCoro::Task<std::optional<TunnelConnectionStatus>> waitForStatusChange(
        TunnelConnectionStatus seen, std::chrono::milliseconds wait, CancelToken cancel) override
    {
        ++statusWaits;
        std::optional<TunnelConnectionStatus> result;
        const bool entered = co_await enter();
        if (!entered)
            co_return result;
        if (waitsAnsweredAtOnce || waitsRefused) {
            co_await m_clock->sleep(kRoundTrip);
            if (waitsAnsweredAtOnce)
                result = status;
            leave();
            co_return result;
        }
        if (seen != status) {
            result = status;
            leave();
            co_return result;
        }
        const auto waiter = std::make_shared<Waiter>();
        m_waiters.push_back(waiter);
        const quint64 cancelled = cancel.onCancel([ended = waiter->ended] { ended.cancel(); });
        const auto bound = std::chrono::milliseconds(TunnelControl::kStatusChangeBound);
        const bool elapsed = co_await m_clock->sleep(std::min(wait, bound), waiter->ended);
        cancel.removeCallback(cancelled);
        std::erase(m_waiters, waiter);
        leave();
        if (cancel.isCancelled())
            co_return result;
        if (elapsed && wait >= bound)
            result = status; // the daemon's bound came first
        else if (!elapsed)
            result = waiter->answer;
        co_return result;
    }

    QCoro::Task<std::optional<QString>> fetchLastDisconnectError() override
    {
        std::optional<QString> error;
        const bool entered = co_await enter();
        if (entered) {
            error = lastDisconnectError;
            leave();
        }
        co_return error;
    }

    QCoro::Task<std::variant<QByteArray, TunnelControlError>> sendProviderMessage(QByteArray message) override
    {
        calls.append(QStringLiteral("message ") + QString::fromUtf8(message));
        std::variant<QByteArray, TunnelControlError> answer = unreachable();
        const bool entered = co_await enter();
        if (entered) {
            if (providerSilent) {
                const CancelToken silence = m_silence;
                co_await m_clock->sleep(std::chrono::hours(24), silence);
            }
            answer = QByteArray("ok");
            leave();
        }
        co_return answer;
    }

private:
    struct Waiter
    {
        CancelToken ended = CancelToken::create();
        std::optional<TunnelConnectionStatus> answer;
    };

    static TunnelControlError unreachable()
    {
        return {TunnelControlError::Kind::unreachable, QStringLiteral("The DNS filter service did not answer.")};
    }

    static constexpr std::chrono::milliseconds kRoundTrip {10};

    // Takes a place for the call, then waits while calls are held; false when every place is taken or calls are
    // refused.
    QCoro::Task<bool> enter()
    {
        if (callsRefused || m_placesHeld >= kMaxOutstandingIpcRequests)
            co_return false;
        ++m_placesHeld;
        if (m_passing && (*m_passing)-- <= 0) {
            const CancelToken held = m_held;
            co_await m_clock->sleep(std::chrono::hours(24), held);
        }
        co_return true;
    }

    void leave() { --m_placesHeld; }

    Clock* m_clock;
    int m_placesHeld = 0;
    std::optional<int> m_passing;
    std::vector<std::shared_ptr<Waiter>> m_waiters;
    CancelToken m_silence = CancelToken::create();
    CancelToken m_held = CancelToken::create();
};

} // namespace vantrel::test
