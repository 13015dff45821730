#pragma once

#include "core/kit/clock.h"
#include "platform/daemon_service/daemon_service_manager.h"

#include <QString>

#include <qcorotask.h>

#include <chrono>
#include <functional>

namespace vantrel {

// Stops, disables and removes the daemon's system service. Serves one call; make a new one for each.
class SystemExtensionDeactivator final
{
public:
    struct Outcome
    {
        enum class Kind { failed, removed, removedAfterReboot, timedOut };
        Kind kind = Kind::removed;
        // For `failed`: the error's code name, ": " and its description.
        QString text;

        bool operator==(const Outcome&) const = default;
    };

    using Submit = std::function<void(DaemonServiceRequest)>;

    SystemExtensionDeactivator(Submit submit, std::chrono::milliseconds timeout, Clock* clock = &Clock::system());

    // The first of the service's answer and the time-out.
    QCoro::Task<Outcome> deactivate();

private:
    Submit m_submit;
    std::chrono::milliseconds m_timeout;
    Clock* m_clock;
};

} // namespace vantrel
