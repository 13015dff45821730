/*
 * Joins the web origin and a configured path into the help page's address, and opens it through
 * the given opener or a temporary desktop one.
 */
#include "agent/session/system_extension_settings.h"

#include "core/kit/build_settings.h"
#include "core/kit/paths.h"
#include "platform/desktop/desktop_url_opener.h"

namespace vantrel {

QUrl extensionSettingsURL()
{
    return QUrl(paths::webOrigin() + QLatin1String(build::kExtensionHelpPath));
}

void openExtensionSettings(UrlOpener* opener)
{
    DesktopUrlOpener desktop;
    (opener ? opener : &desktop)->open(extensionSettingsURL());
}

} // namespace vantrel
