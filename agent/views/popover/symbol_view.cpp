/*
 * Shows one symbol centred in a widget whose size is rounded up to whole units. The colour is
 * looked up by name at each paint, so a repaint is enough when the environment changes.
 */
#include "agent/views/popover/symbol_view.h"

#include "agent/views/popover/symbols.h"
#include "agent/views/view_environment.h"

#include <QPainter>

#include <cmath>

namespace vantrel {

SymbolView::SymbolView(QString name, double fontSize, BrandColor color, QWidget* parent)
    : QWidget(parent)
    , m_name(std::move(name))
    , m_fontSize(fontSize)
    , m_color(color)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, qOverload<>(&QWidget::update));
}

QSize SymbolView::sizeHint() const
{
    // A font size of 11 gives a side of 11.55, hence a 12 by 12 widget.
    const int side = int(std::ceil(symbolSide(m_fontSize)));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const double side = symbolSide(m_fontSize);
    paintSymbol(painter, m_name, QRectF((width() - side) / 2, (height() - side) / 2, side, side), brandColor(m_color));
}

} // namespace vantrel
