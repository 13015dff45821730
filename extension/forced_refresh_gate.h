#pragma once

#include "core/kit/clock.h"

#include <QString>

#include <qcorotask.h>

#include <chrono>
#include <memory>

namespace vantrel {

// The refresh grant that a caller asks for by naming the access token the service refused. Every refresh
// rotates the device's tokens at the service, and a process killed between sending one and saving its answer
// has lost the session; the caller may be any local account. So such asks are coalesced and spaced: a refresh
// is sent only while the named token is still the held one and no asked-for refresh began within `spacing()`.
// A gate that has just been made counts as having just refreshed, so that restarts do not multiply refreshes.
class ForcedRefreshGate final
{
public:
    static constexpr std::chrono::seconds kSpacing {60};
    // `kSpacing` shrunk by the interval scale.
    static std::chrono::milliseconds spacing();

    explicit ForcedRefreshGate(Clock* clock);

    // Runs in the queue of "token-refresh.lock", so that asks coming while a refresh is under way wait for it
    // and then find their token replaced. Never raises.
    QCoro::Task<> refreshRotatingFrom(QString rotatedFrom);

private:
    struct State
    {
        Clock* clock;
        // On `clock`'s elapsed time.
        std::chrono::milliseconds lastStartedAt;
    };

    static QCoro::Task<> refreshLocked(std::shared_ptr<State> state, QString rotatedFrom);

    // Shared with the queued bodies, which may outlive a caller that gave up waiting.
    std::shared_ptr<State> m_state;
};

} // namespace vantrel
