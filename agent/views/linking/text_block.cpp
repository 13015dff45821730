/*
 * Measures and paints wrapped text through one layout path, so the height reported for a width
 * matches the lines that are painted. heightForWidth and paintEvent both call layOut, which asks
 * balancedWidth for the line width and centres a block of that width. balancedWidth itself lays
 * the text out repeatedly through lineCount, so its last result is kept in m_balance.
 */
#include "agent/views/linking/text_block.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>

#include <cmath>

namespace vantrel {

namespace {

// Wide enough for a short heading on one line without asking a wrapping text for the whole screen.
constexpr double kPreferredWidth = 320;

} // namespace

TextBlock::TextBlock(Style style, QString text, QWidget* parent)
    : QWidget(parent)
    , m_style(std::move(style))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setText(text);
    // The colour is looked up at each paint, so a repaint is enough to follow a change.
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, qOverload<>(&QWidget::update));
}

void TextBlock::setText(const QString& text)
{
    if (text == m_text)
        return;
    // m_balance needs no reset here: it carries the text it was found for and no longer matches.
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

int TextBlock::lineCount(double width) const
{
    QTextLayout layout;
    layOutLines(layout, width, 0);
    return layout.lineCount();
}

double TextBlock::balancedWidth(double width) const
{
    // Centred text wraps as evenly as its line count allows: the narrowest width that needs no more lines
    // than the full one, so that no line is left with a lone word.
    if (!(m_style.alignment & Qt::AlignHCenter) || width <= 1)
        return width;
    // The font is not part of the key because the style is set only in the constructor.
    if (m_balance && m_balance->text == m_text && m_balance->width == width)
        return m_balance->balanced;
    const int lines = lineCount(width);
    double narrow = width;
    if (lines > 1) {
        // Halves the range while `high` stays a width that needs no more than `lines` lines. At
        // width 300 with two lines it starts with 150 to 300 and tries 225: if that takes three
        // lines, 225 becomes `low`, else `high`. It stops once the two are at most 1 apart.
        double low = width / lines;
        double high = width;
        while (high - low > 1) {
            const double middle = (low + high) / 2;
            (lineCount(middle) > lines ? low : high) = middle;
        }
        narrow = std::ceil(high);
    }
    m_balance = Balance {m_text, width, narrow};
    return narrow;
}

double TextBlock::layOutLines(QTextLayout& layout, double width, double left) const
{
    QTextOption option(m_style.alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setText(m_text);
    layout.setFont(m_style.font);
    layout.setTextOption(option);
    const double lineHeight = QFontMetricsF(m_style.font).height();
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the next createLine, as it decides where this line ends and
        // the next begins.
        line.setLineWidth(width);
        line.setPosition(QPointF(left, y));
        y += lineHeight + m_style.lineSpacing;
    }
    layout.endLayout();
    // Spacing belongs between lines only, so the one added after the last is taken off: two lines
    // of 18 with spacing 3 give 42 - 3 = 39.
    return y > 0 ? y - m_style.lineSpacing : 0;
}

double TextBlock::layOut(QTextLayout& layout, double width) const
{
    const double balanced = balancedWidth(width);
    return layOutLines(layout, balanced, (width - balanced) / 2);
}

int TextBlock::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    QTextLayout layout;
    // Margins wider than the widget would leave a negative width, so at least 1 is laid out.
    const double height = layOut(layout, std::max(1, width - margins.left() - margins.right()));
    return int(std::ceil(height)) + margins.top() + margins.bottom();
}

QSize TextBlock::sizeHint() const
{
    const double natural = QFontMetricsF(m_style.font).horizontalAdvance(m_text);
    const QMargins margins = contentsMargins();
    const int width = int(std::ceil(std::min(natural, kPreferredWidth))) + margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize TextBlock::minimumSizeHint() const
{
    // The widget may shrink to any width, but its height is taken at the preferred one; at width 0
    // the text would break between characters and ask for a huge height.
    return {0, heightForWidth(int(kPreferredWidth))};
}

void TextBlock::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(brandColor(m_style.color, m_style.opacity));
    const QRect area = contentsRect();
    QTextLayout layout;
    layOut(layout, area.width());
    layout.draw(&painter, area.topLeft());
}

} // namespace vantrel
