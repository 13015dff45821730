#pragma once

#include "core/device_tokens.h"

#include <optional>

namespace vantrel {

// Where a program keeps its one device session.
class DeviceSessionStorage
{
public:
    virtual ~DeviceSessionStorage() = default;

    // None when nothing is stored or what is stored cannot be read or decoded.
    virtual std::optional<StoredDeviceSession> load() = 0;
    virtual bool save(const StoredDeviceSession& session) = 0;
    // Failures are ignored.
    virtual void clear() = 0;
};

} // namespace vantrel
