#pragma once

#include "platform/desktop/url_opener.h"

namespace vantrel {

// The desktop's URL handlers through QDesktopServices (xdg-open on Linux).
class DesktopUrlOpener final : public UrlOpener
{
public:
    bool open(const QUrl& url) override;
};

} // namespace vantrel
