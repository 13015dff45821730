#pragma once

#include "agent/views/linking/illustration_painting.h"

#include <QPainter>
#include <QString>

namespace vantrel {

// What the address bar shows: the host verbatim, after "sparkles" for an AI site, else "globe".
struct BrowserAddress
{
    QString host;
    bool isAI = false;

    bool operator==(const BrowserAddress&) const = default;
};

// A browser window with its title bar, address bar and two page lines. A new address fades in over the
// old one.
struct BrowserWindowMockup
{
    Change<BrowserAddress> address;

    void paint(QPainter& painter, QPointF centre) const;
};

} // namespace vantrel
