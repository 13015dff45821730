#pragma once

#include "platform/crash_reports/crash_options.h"

namespace vantrel {

// The daemon's crash-report options: it reports crashes only, with nothing personal and no breadcrumbs.
// `development` picks the "development" environment; the entry always passes false.
void configureExtensionCrashReporting(CrashOptions& options, bool development);

// Marks every report of the daemon with the tag "process" = "dns-extension".
CrashScope extensionInitialScope(CrashScope scope);

// The before-send hook: drops user, server name, request, breadcrumbs and extra data, and the device
// name from the contexts. Never drops the event.
CrashEvent scrubExtensionCrashEvent(CrashEvent event);

} // namespace vantrel
