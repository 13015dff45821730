/*
 * Measures and paints a warning box whose height depends on its width. `layoutFor` works out the
 * rectangles of symbol, title and message, and both the size functions and `paintEvent` start from
 * it, so the space asked for matches what is drawn. Fonts and wrapping flags must stay the same in
 * measuring and painting, or text could be cut off.
 */
#include "agent/views/popover/notice_banner.h"

#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/shapes.h"
#include "agent/views/popover/symbols.h"
#include "agent/views/view_environment.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace vantrel {

namespace {

constexpr double kPadding = 14;
constexpr double kSymbolGap = 10;
constexpr double kLineGap = 3;
constexpr double kTextSize = 13;
constexpr double kSymbolSize = 14;
constexpr double kRadius = 14;
constexpr int kPreferredWidth = 320;
const QString kSymbol = QStringLiteral("exclamationmark.triangle.fill");

QFont titleFont()
{
    return systemFont(kTextSize, QFont::DemiBold);
}

QFont messageFont()
{
    return systemFont(kTextSize);
}

double wrappedHeight(const QFont& font, const QString& text, double width)
{
    // The huge height leaves the width as the only limit on wrapping; the width is kept at 1 or
    // more for very narrow widgets.
    return QFontMetricsF(font)
        .boundingRect(QRectF(0, 0, std::max(1.0, width), 1e6), Qt::TextWordWrap | Qt::AlignLeft, text)
        .height();
}

} // namespace

NoticeBanner::NoticeBanner(std::optional<QString> title, QString message, QWidget* parent)
    : QWidget(parent)
    , m_title(std::move(title))
    , m_message(std::move(message))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Layouts consult this flag on the policy before they ask for `heightForWidth`.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(m_title ? *m_title + QStringLiteral(", ") + m_message : m_message);
    // Schedules a repaint only; the geometry is not announced as changed.
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, qOverload<>(&QWidget::update));
}

NoticeBanner::Layout NoticeBanner::layoutFor(double width) const
{
    Layout layout;
    // The triangle sits on the first line of text, centred on it.
    const double lineHeight = QFontMetricsF(m_title ? titleFont() : messageFont()).height();
    const double side = symbolSide(kSymbolSize);
    // With a line height of 18 and a side of 14, the symbol's top is 14 + (18 - 14) / 2 = 16.
    layout.symbol = QRectF(kPadding, kPadding + (lineHeight - side) / 2, side, side);
    const double textLeft = kPadding + side + kSymbolGap;
    // For a width of 320 and a side of 14, the text starts at 38 and gets 320 - 38 - 14 = 268.
    const double textWidth = std::max(1.0, width - textLeft - kPadding);
    double y = kPadding;
    // Without a title, `y` stays at the top padding and the message takes the first line, whose
    // font was also used to place the symbol.
    if (m_title) {
        const double h = wrappedHeight(titleFont(), *m_title, textWidth);
        layout.title = QRectF(textLeft, y, textWidth, h);
        y += h + kLineGap;
    }
    const double messageHeight = wrappedHeight(messageFont(), m_message, textWidth);
    layout.message = QRectF(textLeft, y, textWidth, messageHeight);
    // The symbol counts as well, in case it reaches lower than a single line of text.
    layout.height = std::max(y + messageHeight, layout.symbol.bottom()) + kPadding;
    return layout;
}

int NoticeBanner::heightForWidth(int width) const
{
    // Rounded up, because dropping a fraction would make the widget lower than its content.
    return int(std::ceil(layoutFor(width).height));
}

QSize NoticeBanner::sizeHint() const
{
    return {kPreferredWidth, heightForWidth(kPreferredWidth)};
}

QSize NoticeBanner::minimumSizeHint() const
{
    // Leaves about 40 pixels for text beside the symbol and paddings; the height is then the one
    // needed at that narrow width.
    const int width = int(2 * kPadding + symbolSide(kSymbolSize) + kSymbolGap + 40);
    return {width, heightForWidth(width)};
}

void NoticeBanner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so that the one-pixel outline lies wholly inside the widget.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = continuousRoundedRect(bounds, kRadius);
    painter.fillPath(shape, brandColor(BrandColor::Danger, 0.08));
    painter.setPen(QPen(brandColor(BrandColor::Danger, 0.3), 1));
    painter.drawPath(shape);

    const Layout layout = layoutFor(width());
    paintSymbol(painter, kSymbol, layout.symbol, brandColor(BrandColor::Danger));
    painter.setPen(brandColor(BrandColor::Ink));
    if (layout.title) {
        painter.setFont(titleFont());
        painter.drawText(*layout.title, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, *m_title);
    }
    painter.setFont(messageFont());
    painter.drawText(layout.message, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_message);
}

} // namespace vantrel
