/*
 * Paints a pill-shaped label and blends from its previous content to its new one. setContent()
 * moves the old target into m_from and runs m_progress from 0 to 1; each frame of it requests a
 * repaint, which mixes the two colours and draws both contents with opposite opacities. The size
 * follows m_to alone, so the layout is told of it as the fade begins.
 */
#include "agent/views/popover/status_capsule.h"

#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/color_mix.h"
#include "agent/views/popover/symbols.h"
#include "agent/views/view_environment.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace vantrel {

namespace {

constexpr double kPaddingX = 10;
constexpr double kPaddingY = 6;
constexpr double kSpacing = 6;
constexpr double kDot = 8;
constexpr double kSymbolSize = 11;

QFont textFont()
{
    return systemFont(12, QFont::DemiBold);
}

double iconSide(const StatusCapsule::Content& content)
{
    return content.symbol.isEmpty() ? kDot : symbolSide(kSymbolSize);
}

} // namespace

// m_from is declared before m_to, so it copies the argument before m_to moves it away.
StatusCapsule::StatusCapsule(Content content, QWidget* parent)
    : QWidget(parent)
    , m_from(content)
    , m_to(std::move(content))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_to.text);
    connect(&m_progress, &AnimatedValue::frame, this, qOverload<>(&QWidget::update));
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, qOverload<>(&QWidget::update));
}

void StatusCapsule::setContent(Content content)
{
    if (content == m_to)
        return;
    // A change in mid-fade takes the unfinished target as the new starting point, so the fade
    // begins again from that content at full opacity.
    m_from = std::exchange(m_to, std::move(content));
    m_progress.setValue(0);
    m_progress.animateTo(1, AnimationCurve::easeInOut(0.25));
    setAccessibleName(m_to.text);
    updateGeometry();
    update();
}

QSize StatusCapsule::sizeHint() const
{
    const QFontMetricsF metrics(textFont());
    return {int(std::ceil(2 * kPaddingX + iconSide(m_to) + kSpacing + metrics.horizontalAdvance(m_to.text))),
        int(std::ceil(2 * kPaddingY + metrics.height()))};
}

void StatusCapsule::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double t = m_progress.value();
    const QColor color = mixedColor(brandColor(m_from.color), brandColor(m_to.color), t);
    const QRectF bounds(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(color, 0.12));
    painter.drawRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    // Once the fade is over the old content would have no opacity, so it is not drawn.
    if (t < 1)
        paintContent(painter, m_from, color, 1 - t);
    paintContent(painter, m_to, color, t);
}

void StatusCapsule::paintContent(QPainter& painter, const Content& content, const QColor& color, double opacity) const
{
    painter.save();
    painter.setOpacity(opacity);
    const double side = iconSide(content);
    // In a capsule 28 high the dot lies at x 10, y (28 - 8) / 2 = 10, and the text starts at 10 +
    // 8 + 6 = 24.
    const QRectF icon(kPaddingX, (height() - side) / 2, side, side);
    if (content.symbol.isEmpty()) {
        painter.setBrush(color);
        painter.drawEllipse(icon);
    } else {
        paintSymbol(painter, content.symbol, icon, color);
    }
    painter.setFont(textFont());
    painter.setPen(color);
    const QRectF text(icon.right() + kSpacing, 0, width() - icon.right() - kSpacing, height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, content.text);
    painter.restore();
}

} // namespace vantrel
