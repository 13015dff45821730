#pragma once

#include "platform/logging/logger.h"

namespace vantrel {

// journald with the subsystem and category as fields when the journal socket exists, else stderr.
std::shared_ptr<LogSink> makeSystemLogSink();

} // namespace vantrel
