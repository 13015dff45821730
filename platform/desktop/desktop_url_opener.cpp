/*
 * Passes each URL to Qt's desktop services and returns their verdict.
 */
#include "platform/desktop/desktop_url_opener.h"

#include <QDesktopServices>

namespace vantrel {

bool DesktopUrlOpener::open(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace vantrel
