#pragma once

#include <QString>

namespace vantrel {

// The one line of status that the service manager shows for this service ("systemctl status").
class ServiceStatus
{
public:
    virtual ~ServiceStatus() = default;

    // Replaces the line; an empty text clears it.
    virtual void setText(const QString& text) = 0;
};

} // namespace vantrel
