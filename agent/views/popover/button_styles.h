#pragma once

#include "agent/views/animation.h"

#include <QAbstractButton>
#include <QColor>
#include <QMargins>
#include <QPainterPath>
#include <QPointF>

#include <memory>
#include <optional>

namespace vantrel {

// How a button's label looks in one state: scaled around its centre and drawn at an opacity.
struct ButtonLook
{
    double scale = 1;
    double opacity = 1;

    bool operator==(const ButtonLook&) const = default;
};

// A button style: its look for a press amount (0 released, 1 pressed; values between while a press
// animates) and whether the enabled state allows it.
class ButtonStyle
{
public:
    virtual ~ButtonStyle() = default;
    virtual ButtonLook look(double pressed, bool enabled) const = 0;
    // The curve of changes of the pressed state; none changes at once.
    virtual std::optional<AnimationCurve> pressAnimation() const { return std::nullopt; }
};

// Shrinks a little and dims while pressed, animated; half transparent while disabled.
class PressableButtonStyle final : public ButtonStyle
{
public:
    ButtonLook look(double pressed, bool enabled) const override;
    std::optional<AnimationCurve> pressAnimation() const override;
};

// Dims while pressed; nothing else.
class PlainPointerButtonStyle final : public ButtonStyle
{
public:
    ButtonLook look(double pressed, bool enabled) const override;
};

// What a button shows: its size, its drawing, the shape that takes clicks and an optional shadow.
class ButtonLabel
{
public:
    struct Shadow
    {
        QColor color;
        double radius = 0;
        QPointF offset;
    };

    virtual ~ButtonLabel() = default;
    virtual QSizeF idealSize() const = 0;
    // True for labels that take the whole width offered.
    virtual bool fillsWidth() const { return false; }
    virtual void paint(QPainter& painter, const QRectF& rect) const = 0;
    virtual QPainterPath hitShape(const QRectF& rect) const;
    virtual std::optional<Shadow> shadow() const { return std::nullopt; }
    virtual QString accessibleText() const { return {}; }
};

// The full-width pill of a screen's main action: `Brand` fill, `OnBrand` text, a soft brand shadow.
std::unique_ptr<ButtonLabel> primaryButtonLabel(const QString& title);
// The room the primary pill's shadow takes around it (see addWithShadowRoom).
QMargins primaryButtonShadowRoom();
// The full-width outlined pill of a secondary action on `Canvas`.
std::unique_ptr<ButtonLabel> secondaryButtonLabel(const QString& title);
// The compact rounded rectangle of an action inside a card or a notice: 13-pt semibold text on `Brand`
// (primary), or on `Canvas` outlined in `Border`. As wide as offered, or as wide as its title.
std::unique_ptr<ButtonLabel> compactButtonLabel(const QString& title, bool primary, bool fillsWidth = true);

// A button drawn from a style and a label; the pointing hand shows over it while it is enabled.
class StyledButton : public QAbstractButton
{
    Q_OBJECT

public:
    StyledButton(std::unique_ptr<ButtonStyle> style, std::unique_ptr<ButtonLabel> label, QWidget* parent = nullptr);

    // A new title or look in place; the button keeps its state, style and connections.
    void setLabel(std::unique_ptr<ButtonLabel> label);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    ButtonLook currentLook() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void changeEvent(QEvent* event) override;

private:
    void pressedChanged(bool down);
    void applyShadow();

    std::unique_ptr<ButtonStyle> m_style;
    std::unique_ptr<ButtonLabel> m_label;
    AnimatedValue m_pressed {0};
};

} // namespace vantrel
