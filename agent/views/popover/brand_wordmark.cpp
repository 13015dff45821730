/*
 * Paints the mark and the product name as one centred row, shrinking and then eliding the name
 * when space is short. Size hints and painting measure with the same titleFont, so the room asked
 * for matches what is drawn. Colours are read while painting, so an appearance change needs only a
 * repaint.
 */
#include "agent/views/popover/brand_wordmark.h"

#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/brand_images.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/view_environment.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vantrel {

BrandWordmark::BrandWordmark(double titleSize, double markSize, double spacing, QWidget* parent)
    : QWidget(parent)
    , m_titleSize(titleSize)
    , m_markSize(markSize)
    , m_spacing(spacing)
    , m_title(tr("Vantrel AI Blocker"))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(m_title);
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, qOverload<>(&QWidget::update));
}

// With an ideal width of 200, 160 available gives scale 0.8 and the whole name. 100 available
// would need 0.5, so the scale stops at 0.7; the name would still take 140, and it is marked
// truncated. A zero or NaN ideal width gives the default fit.
BrandWordmark::TextFit BrandWordmark::fitText(double available, double ideal)
{
    if (!(ideal > 0) || available >= ideal)
        return {};
    const double scale = std::max(kMinimumScale, std::max(0.0, available) / ideal);
    return {scale, ideal * scale > available};
}

QFont BrandWordmark::titleFont() const
{
    QFont font = brandFont(m_titleSize);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.025 * m_titleSize);
    return font;
}

double BrandWordmark::idealTextWidth() const
{
    return QFontMetricsF(titleFont()).horizontalAdvance(m_title);
}

QSize BrandWordmark::sizeHint() const
{
    const double height = std::max(m_markSize, QFontMetricsF(titleFont()).height());
    return {int(std::ceil(m_markSize + m_spacing + idealTextWidth())), int(std::ceil(height))};
}

QSize BrandWordmark::minimumSizeHint() const
{
    const double ellipsis = QFontMetricsF(titleFont()).horizontalAdvance(QStringLiteral("V…")) * kMinimumScale;
    return {int(std::ceil(m_markSize + m_spacing + ellipsis)), sizeHint().height()};
}

void BrandWordmark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFont font = titleFont();
    const QFontMetricsF metrics(font);
    const double ideal = idealTextWidth();
    const double available = width() - m_markSize - m_spacing;
    const TextFit fit = fitText(available, ideal);
    const double textWidth = std::min(ideal * fit.scale, std::max(0.0, available));

    // The row is centred in the space the wordmark was given.
    const double rowWidth = m_markSize + m_spacing + textWidth;
    // When even the mark and spacing exceed the width, the row starts at the left edge and not at
    // a negative position.
    const double left = std::max(0.0, (width() - rowWidth) / 2);
    const double middle = height() / 2.0;
    paintBrandImage(painter, BrandImage::Mark, QRectF(left, middle - m_markSize / 2, m_markSize, m_markSize));

    // Eliding measures the unscaled font, so the width is divided by the scale: 100 visible pixels
    // at 0.7 hold about 142.9 unscaled ones.
    const QString text = fit.truncated ? metrics.elidedText(m_title, Qt::ElideRight, textWidth / fit.scale) : m_title;
    // With the origin at the text's left edge and the row's middle, scaling keeps the name beside
    // the mark and vertically centred.
    painter.translate(left + m_markSize + m_spacing, middle);
    painter.scale(fit.scale, fit.scale);
    painter.setFont(font);
    painter.setPen(brandColor(BrandColor::Ink));
    // Centred on the font's ascent and descent, which is how the text sits beside the mark.
    painter.drawText(QPointF(0, (metrics.ascent() - metrics.descent()) / 2), text);
}

} // namespace vantrel
