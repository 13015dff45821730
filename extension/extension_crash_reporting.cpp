/*
 * Sets up the daemon's crash reporting and supplies its two hooks: one tags the initial scope with
 * the process, the other strips an event of user, host and request data before it is sent.
 */
#include "extension/extension_crash_reporting.h"

#include "core/crash_event_scrub.h"
#include "core/kit/paths.h"

namespace vantrel {

void configureExtensionCrashReporting(CrashOptions& options, bool development)
{
    options.endpoint = paths::crashReportEndpoint();
    options.environment = development ? QStringLiteral("development") : QStringLiteral("production");
    options.sendDefaultPii = false;
    options.enableCrashHandler = true;
    options.recordsDir = paths::daemonStateDir() + QStringLiteral("/crash-reports");
    // Keeps no breadcrumbs at all; the scrub still clears the list of whatever an event carries.
    options.maxBreadcrumbs = 0;
    options.initialScope = extensionInitialScope;
    options.beforeSend = scrubExtensionCrashEvent;
}

CrashScope extensionInitialScope(CrashScope scope)
{
    scope.setTag(QStringLiteral("process"), QStringLiteral("dns-extension"));
    return scope;
}

CrashEvent scrubExtensionCrashEvent(CrashEvent event)
{
    event.user.reset();
    event.serverName.reset();
    event.request.reset();
    event.breadcrumbs.clear();
    event.extra.clear();
    // Contexts are filtered rather than dropped, so the rest of them stays in the report.
    event.contexts = removeDeviceName(event.contexts);
    return event;
}

} // namespace vantrel
