/*
 * Draws a string wrapped to the widget's width, cut to a fixed number of lines. Measuring and
 * painting both go through `linesFor`, which lays the text out afresh on each call, so the height
 * a layout is given matches the lines drawn. Changing the text asks for a new layout as well as a
 * repaint.
 */
#include "agent/views/popover/clamped_text.h"

#include "agent/views/view_environment.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace vantrel {

ClampedText::ClampedText(const QFont& font, BrandColor color, int maxLines, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
    , m_maxLines(maxLines)
{
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The colour is looked up while painting, so a repaint is enough to pick up a changed
    // environment.
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, qOverload<>(&QWidget::update));
}

void ClampedText::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QStringList ClampedText::linesFor(double width) const
{
    const QFontMetricsF metrics(font());
    QTextLayout layout(m_text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < m_maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With two lines allowed, the first is what the layout broke off, and the second is
        // everything from its start onward, with line breaks turned into spaces before eliding.
        if (lines.size() == m_maxLines - 1) {
            // The last allowed line takes the rest of the text, cut to fit.
            lines.append(metrics.elidedText(m_text.mid(line.textStart()).simplified(), Qt::ElideRight, width));
            break;
        }
        lines.append(m_text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

int ClampedText::heightForWidth(int width) const
{
    const qsizetype lines = std::max<qsizetype>(1, linesFor(width).size());
    // Rounded up once for the whole block: three lines of 15.6 need 47, not 48. Painting steps by
    // the same unrounded spacing, so the last line still fits.
    return int(std::ceil(lines * QFontMetricsF(font()).lineSpacing()));
}

QSize ClampedText::sizeHint() const
{
    const QFontMetricsF metrics(font());
    return {int(std::ceil(metrics.horizontalAdvance(m_text))), int(std::ceil(metrics.lineSpacing()))};
}

QSize ClampedText::minimumSizeHint() const
{
    return {0, int(std::ceil(QFontMetricsF(font()).lineSpacing()))};
}

void ClampedText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(brandColor(m_color));
    const double lineSpacing = QFontMetricsF(font()).lineSpacing();
    double top = 0;
    for (const QString& line : linesFor(width())) {
        painter.drawText(QRectF(0, top, width(), lineSpacing), Qt::AlignLeft | Qt::AlignVCenter, line);
        top += lineSpacing;
    }
}

} // namespace vantrel
