#include "agent/views/popover/clipping_area.h"

#include <QLayout>
#include <QWidget>

namespace vantrel {

QWidget* clippingArea(QLayout* layout)
{
    auto* area = new QWidget;
    area->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    area->setLayout(layout);
    // The layout would otherwise make its minimum the area's own, and the area could not give way.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    return area;
}

} // namespace vantrel
