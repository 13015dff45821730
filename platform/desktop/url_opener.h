#pragma once

#include <QUrl>

namespace vantrel {

// Opens a web page or settings location in the desktop's handler for it.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;

    // False when no handler took the URL.
    virtual bool open(const QUrl& url) = 0;
};

} // namespace vantrel
