#pragma once

#include "platform/service_status/service_status.h"

namespace vantrel {

// The status line through sd_notify; nothing happens outside a service, or when the unit takes no
// notifications.
class SystemdServiceStatus final : public ServiceStatus
{
public:
    void setText(const QString& text) override;
};

} // namespace vantrel
