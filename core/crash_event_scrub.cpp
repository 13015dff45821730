/*
 * Takes the computer's name out of a crash event's contexts; absent contexts, device or name pass
 * through without a change.
 */
#include "core/crash_event_scrub.h"

namespace vantrel {

std::optional<CrashContexts> removeDeviceName(const std::optional<CrashContexts>& contexts)
{
    if (!contexts)
        return std::nullopt;
    CrashContexts copy = *contexts;
    const auto device = copy.find(QStringLiteral("device"));
    if (device != copy.end())
        device->remove(QStringLiteral("name"));
    return copy;
}

} // namespace vantrel
