#pragma once

#include "agent/shell/quit_policy.h"
#include "platform/session/session_end_monitor.h"
#include "platform/user_units/user_service_manager.h"

#include <functional>
#include <optional>

namespace vantrel {

// Puts every request to end the agent through the quit policy: SIGTERM and SIGINT (a reason only when the
// service manager is stopping the agent's unit, logind says the session is closing or the machine is going
// down), logind's own announcements, and the agent's own requests.
class QuitController final
{
public:
    using SignalWatch = std::function<bool(std::function<void()> onSignal)>;

    QuitController(SessionEndMonitor& sessionEnd, const UserServiceManager& userServices, std::function<void()> quit);

    // Call once, on the main thread. `watchSignals` is the process's SIGTERM and SIGINT watch outside tests.
    void start(const SignalWatch& watchSignals);

    // Ends the agent when the policy grants the request; answers whether it did.
    bool requestTermination(std::optional<QuitReason> reason);

private:
    // What a termination signal arriving now stands for.
    std::optional<QuitReason> signalReason() const;

    SessionEndMonitor& m_sessionEnd;
    const UserServiceManager& m_userServices;
    std::function<void()> m_quit;
};

} // namespace vantrel
