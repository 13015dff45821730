#pragma once

#include "platform/logging/logger.h"
#include "platform/service_status/service_status.h"

#include <QString>

#include <functional>
#include <optional>

namespace vantrel {

// Tells the administrator when nothing is blocked because the daemon holds no linked device or no VPN
// configuration: one log line and the service's status line when that state begins; the status line is cleared
// when it ends. `update` reads the state again whenever it may have changed.
class LinkStatusReport final
{
public:
    static const QString kNotLinkedText;

    // Whether the daemon holds both a device session and a VPN configuration.
    using LinkCheck = std::function<bool()>;

    LinkStatusReport(LinkCheck linked, ServiceStatus& status, const Logger& log);

    void update();

private:
    LinkCheck m_linked;
    ServiceStatus& m_status;
    const Logger& m_log;
    // None until the first update.
    std::optional<bool> m_wasLinked;
};

} // namespace vantrel
