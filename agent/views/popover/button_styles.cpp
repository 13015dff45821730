/*
 * Builds push buttons from two exchangeable parts: a style that turns a press amount into scale
 * and opacity, and a label that measures, draws and outlines the content. A press or release moves
 * the button's animated value, whose frames trigger repaints, and painting asks the style for the
 * look before the label draws under it. The label also decides the clickable area and the shadow,
 * which is applied again when the label or the appearance changes.
 */
#include "agent/views/popover/button_styles.h"

#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/pointer_cursor.h"
#include "agent/views/popover/shapes.h"
#include "agent/views/shadow_room.h"
#include "agent/views/view_environment.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QPainter>

#include <cmath>

namespace vantrel {

namespace {

constexpr double kPillRadius = 14;
constexpr double kPrimaryShadowRadius = 12;
constexpr double kPrimaryShadowDrop = 6;
constexpr double kPillPadding = 15;
constexpr double kPillTextSize = 17;

// The pill both full-width labels share; they differ in fill, outline, text weight and shadow.
class PillLabel final : public ButtonLabel
{
public:
    PillLabel(QString title, bool primary)
        : m_title(std::move(title))
        , m_primary(primary)
    { }

    // The padding counts on both sides of each axis: a title 100 wide and 20 high asks for 130 ×
    // 50.
    QSizeF idealSize() const override
    {
        const QFontMetricsF metrics(font());
        return {metrics.horizontalAdvance(m_title) + 2 * kPillPadding, metrics.height() + 2 * kPillPadding};
    }

    bool fillsWidth() const override { return true; }

    void paint(QPainter& painter, const QRectF& rect) const override
    {
        const QPainterPath pill = hitShape(rect);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_primary) {
            painter.fillPath(pill, brandColor(BrandColor::Brand));
        } else {
            painter.fillPath(pill, brandColor(BrandColor::Canvas));
            // The stroke is centred on the edge; half a pixel in keeps it whole inside the label.
            painter.setPen(QPen(brandColor(BrandColor::Border), 1));
            painter.drawPath(continuousRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), kPillRadius));
        }
        painter.setFont(font());
        painter.setPen(brandColor(m_primary ? BrandColor::OnBrand : BrandColor::Ink));
        const QFontMetricsF metrics(font());
        // Only the sides are inset, since the text is centred vertically: a pill 300 wide leaves
        // 270 for the title, and a longer one is elided.
        const QRectF textRect = rect.adjusted(kPillPadding, 0, -kPillPadding, 0);
        painter.drawText(textRect, Qt::AlignCenter, metrics.elidedText(m_title, Qt::ElideRight, textRect.width()));
    }

    QPainterPath hitShape(const QRectF& rect) const override { return continuousRoundedRect(rect, kPillRadius); }

    std::optional<Shadow> shadow() const override
    {
        if (!m_primary)
            return std::nullopt;
        return Shadow {brandColor(BrandColor::Brand, 0.28), kPrimaryShadowRadius, QPointF(0, kPrimaryShadowDrop)};
    }

    QString accessibleText() const override { return m_title; }

private:
    // The weight changes the text's width, so measuring and painting both take the font from here.
    QFont font() const { return systemFont(kPillTextSize, m_primary ? QFont::DemiBold : QFont::Medium); }

    QString m_title;
    bool m_primary;
};

constexpr double kCompactRadius = 10;
constexpr double kCompactPadding = 9;
constexpr double kCompactSidePadding = 16;

// 13-pt semibold text on a 10-pt rounded rectangle.
class CompactLabel final : public ButtonLabel
{
public:
    CompactLabel(QString title, bool primary, bool fillsWidth)
        : m_title(std::move(title))
        , m_primary(primary)
        , m_fillsWidth(fillsWidth)
    { }

    QSizeF idealSize() const override
    {
        const QFontMetricsF metrics(font());
        return {std::ceil(metrics.horizontalAdvance(m_title)) + 2 * kCompactSidePadding,
            metrics.height() + 2 * kCompactPadding};
    }

    bool fillsWidth() const override { return m_fillsWidth; }

    void paint(QPainter& painter, const QRectF& rect) const override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_primary) {
            painter.fillPath(hitShape(rect), brandColor(BrandColor::Brand));
        } else {
            painter.fillPath(hitShape(rect), brandColor(BrandColor::Canvas));
            painter.setPen(QPen(brandColor(BrandColor::Border), 1));
            painter.drawPath(continuousRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), kCompactRadius));
        }
        painter.setFont(font());
        painter.setPen(brandColor(m_primary ? BrandColor::OnBrand : BrandColor::Ink));
        // The title is drawn without eliding, so it has to fit the width the label is given.
        painter.drawText(rect, Qt::AlignCenter, m_title);
    }

    QPainterPath hitShape(const QRectF& rect) const override { return continuousRoundedRect(rect, kCompactRadius); }

    QString accessibleText() const override { return m_title; }

private:
    static QFont font() { return systemFont(13, QFont::DemiBold); }

    QString m_title;
    bool m_primary;
    bool m_fillsWidth;
};

} // namespace

ButtonLook PressableButtonStyle::look(double pressed, bool enabled) const
{
    // Fully pressed gives scale 0.97 and opacity 0.85; halfway through the animation it is 0.985
    // and 0.925. Disabled fixes the opacity at 0.5, while the scale still follows the press
    // amount.
    return {1 - 0.03 * pressed, enabled ? 1 - 0.15 * pressed : 0.5};
}

std::optional<AnimationCurve> PressableButtonStyle::pressAnimation() const
{
    return AnimationCurve::easeOut(0.15);
}

ButtonLook PlainPointerButtonStyle::look(double pressed, bool) const
{
    // This style has no press animation, so the amount jumps between 0 and 1 and the threshold
    // simply tells the two apart. The enabled state is ignored.
    return {1, pressed >= 0.5 ? 0.7 : 1};
}

QPainterPath ButtonLabel::hitShape(const QRectF& rect) const
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

std::unique_ptr<ButtonLabel> primaryButtonLabel(const QString& title)
{
    return std::make_unique<PillLabel>(title, true);
}

QMargins primaryButtonShadowRoom()
{
    // Uses the same radius and drop as the pill's shadow(), so the reserved room changes along
    // with the shadow.
    return shadowRoom(kPrimaryShadowRadius, kPrimaryShadowDrop);
}

std::unique_ptr<ButtonLabel> secondaryButtonLabel(const QString& title)
{
    return std::make_unique<PillLabel>(title, false);
}

std::unique_ptr<ButtonLabel> compactButtonLabel(const QString& title, bool primary, bool fillsWidth)
{
    return std::make_unique<CompactLabel>(title, primary, fillsWidth);
}

// Both parts must be non-null. The body reads m_label, because the label parameter has already
// been moved from and is empty.
StyledButton::StyledButton(std::unique_ptr<ButtonStyle> style, std::unique_ptr<ButtonLabel> label, QWidget* parent)
    : QAbstractButton(parent)
    , m_style(std::move(style))
    , m_label(std::move(label))
{
    setSizePolicy(m_label->fillsWidth() ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    setAccessibleName(m_label->accessibleText());
    PointerCursor::apply(this);
    connect(this, &QAbstractButton::pressed, this, [this] { pressedChanged(true); });
    connect(this, &QAbstractButton::released, this, [this] { pressedChanged(false); });
    connect(&m_pressed, &AnimatedValue::frame, this, qOverload<>(&QWidget::update));
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, [this] {
        applyShadow();
        update();
    });
    applyShadow();
}

void StyledButton::setLabel(std::unique_ptr<ButtonLabel> label)
{
    m_label = std::move(label);
    setAccessibleName(m_label->accessibleText());
    // The new label may have a shadow where the old one had none, or the reverse, and its ideal
    // size may differ, so the effect and the layout are both refreshed.
    applyShadow();
    updateGeometry();
    update();
}

QSize StyledButton::sizeHint() const
{
    const QSizeF ideal = m_label->idealSize();
    return {int(std::ceil(ideal.width())), int(std::ceil(ideal.height()))};
}

QSize StyledButton::minimumSizeHint() const
{
    // A layout may squeeze the button to any width but not below its full height.
    return {0, sizeHint().height()};
}

ButtonLook StyledButton::currentLook() const
{
    return m_style->look(m_pressed.value(), isEnabled());
}

void StyledButton::pressedChanged(bool down)
{
    if (const auto curve = m_style->pressAnimation())
        m_pressed.animateTo(down ? 1 : 0, *curve);
    else
        m_pressed.setValue(down ? 1 : 0);
}

// Without a shadow, setting a null effect also deletes the old one. Otherwise an existing effect
// is reused, so an appearance change only updates its values; a new one belongs to the widget once
// set.
void StyledButton::applyShadow()
{
    const auto shadow = m_label->shadow();
    if (!shadow) {
        setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect());
    if (!effect) {
        effect = new QGraphicsDropShadowEffect(this);
        setGraphicsEffect(effect);
    }
    effect->setColor(shadow->color);
    // A blur radius twice the shadow's radius spreads it as far as a Gaussian of that radius reaches.
    effect->setBlurRadius(shadow->radius * 2);
    effect->setOffset(shadow->offset);
}

void StyledButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const ButtonLook look = currentLook();
    painter.setOpacity(look.opacity);
    // The centre is taken in floating point because QRect's integer centre is off by up to a
    // pixel: for 300 × 50 it gives (149, 24), not (150, 25). Scaling about it at 0.97 draws the
    // label at 291 × 48.5, inset evenly on opposite sides.
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.scale(look.scale, look.scale);
    painter.translate(-centre);
    m_label->paint(painter, rect());
}

bool StyledButton::hitButton(const QPoint& pos) const
{
    // Tests the shape at its full size, not the shrunken pressed look, so a press near the edge
    // does not slip off the button as it shrinks. Points in the cut corners of a rounded label do
    // not count as hits.
    return m_label->hitShape(rect()).contains(pos);
}

void StyledButton::changeEvent(QEvent* event)
{
    // The look depends on isEnabled(), so a change of it needs a repaint.
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

} // namespace vantrel
