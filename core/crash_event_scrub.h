#pragma once

#include "platform/crash_reports/crash_event.h"

#include <optional>

namespace vantrel {

// Drops the computer's name ("name" of the "device" context) from an event's contexts. Pure: gives a
// modified copy; a "device" context left empty stays present.
std::optional<CrashContexts> removeDeviceName(const std::optional<CrashContexts>& contexts);

} // namespace vantrel
