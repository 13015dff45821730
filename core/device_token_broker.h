#pragma once

#include "core/brokered_access.h"

#include <QString>

#include <qcorotask.h>

#include <optional>

namespace vantrel {

// A source of access tokens for a process that does not refresh tokens itself.
class DeviceTokenBroker
{
public:
    virtual ~DeviceTokenBroker() = default;

    // Without an argument: a valid access token, refreshed first when it is due. With the token that the
    // service has just refused: refreshes unless the current token already differs from it, then answers
    // the current one.
    virtual QCoro::Task<BrokeredAccess> accessToken(std::optional<QString> forceRefreshUnlessRotatedFrom) = 0;
    // Tells the token source that this device was unlinked.
    virtual QCoro::Task<> unlink() = 0;
};

} // namespace vantrel
