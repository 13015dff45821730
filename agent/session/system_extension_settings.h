#pragma once

#include <QUrl>

namespace vantrel {

class UrlOpener;

// The help page that shows how to allow and repair the DNS filter service: the build setting's path under
// the web origin.
QUrl extensionSettingsURL();

// Opens that page; `opener` is the desktop's unless a test passes its own. A failure is left to the user.
void openExtensionSettings(UrlOpener* opener = nullptr);

} // namespace vantrel
