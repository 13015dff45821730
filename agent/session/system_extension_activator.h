#pragma once

#include "agent/session/system_extension_state.h"
#include "core/kit/one_shot.h"

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

namespace vantrel {

// Activates the daemon's system service. Callers that arrive while a request is outstanding wait for that
// request; `awaitingApproval` answers the callers so far but leaves the request outstanding, so later callers
// wait for its end. Use it on the main thread.
class SystemExtensionActivator final
{
public:
    using Submit = std::function<void(DaemonServiceRequest)>;
    using StateChange = std::function<void(SystemExtensionState)>;

    // The process's daemon service (`submitToDaemonService`) unless a test passes its own.
    explicit SystemExtensionActivator(Submit submit);

    // Told every state the activator reaches.
    void setOnStateChange(StateChange onStateChange);

    // The first of `awaitingApproval`, `activated`, `rebootRequired` and `failed` that the current or next
    // request reaches. Never throws.
    QCoro::Task<SystemExtensionState> activate();
    // The state the current or next request ends with: `activated`, `rebootRequired` or `failed`; an approval
    // on the way is waited out. Never throws.
    QCoro::Task<SystemExtensionState> activateToEnd();

private:
    using Waiter = std::shared_ptr<OneShot<SystemExtensionState>>;

    struct Shared
    {
        StateChange onStateChange;
        std::vector<Waiter> waiters;
        std::vector<Waiter> endWaiters;
        bool inFlight = false;

        void report(const SystemExtensionState& state) const;
        void finish(const SystemExtensionState& state, bool requestEnded);
    };

    // Waits in `list` of the shared state, after submitting a request unless one is outstanding.
    QCoro::Task<SystemExtensionState> waitIn(std::vector<Waiter> Shared::*list);
    DaemonServiceRequest makeRequest() const;

    Submit m_submit;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

} // namespace vantrel
