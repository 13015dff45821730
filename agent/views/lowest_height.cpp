/*
 * Answers from the first source there is: the layout, the view's own height for width, or a hint
 * that ignores the width.
 */
#include "agent/views/lowest_height.h"

#include <QLayout>
#include <QWidget>

namespace vantrel {

int lowestHeightForWidth(const QWidget& view, int width)
{
    if (const QLayout* layout = view.layout())
        return layout->totalMinimumHeightForWidth(width);
    if (view.hasHeightForWidth())
        return view.heightForWidth(width);
    return view.minimumSizeHint().height();
}

} // namespace vantrel
