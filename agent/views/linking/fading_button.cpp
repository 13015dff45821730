/*
 * Fades a button by wrapping its style: the wrapper multiplies the opacity of each look by a
 * factor that the button updates on every animation frame. The animation's target decides at once
 * whether clicks count, while its current value decides how strongly the button is drawn and when
 * it can be hidden.
 */
#include "agent/views/linking/fading_button.h"

#include <algorithm>

namespace vantrel {

// Another style's look, drawn at the button's fade.
class FadedStyle final : public ButtonStyle
{
public:
    explicit FadedStyle(std::unique_ptr<ButtonStyle> base)
        : m_base(std::move(base))
    { }

    ButtonLook look(double pressed, bool enabled) const override
    {
        ButtonLook look = m_base->look(pressed, enabled);
        // Multiplied, so the base style's own dimming survives: a look at 0.5 with a fade of 0.4
        // is drawn at 0.2.
        look.opacity *= m_fade;
        return look;
    }

    std::optional<AnimationCurve> pressAnimation() const override { return m_base->pressAnimation(); }

    void setFade(double fade) { m_fade = fade; }

private:
    std::unique_ptr<ButtonStyle> m_base;
    double m_fade = 1;
};

FadingButton::FadingButton(std::unique_ptr<ButtonStyle> style, std::unique_ptr<ButtonLabel> label, QWidget* parent)
    : FadingButton(new FadedStyle(std::move(style)), std::move(label), parent)
{ }

// The base class owns the style; `m_style` only borrows it. The public constructor delegates here
// because the pointer must be noted before ownership passes on.
FadingButton::FadingButton(FadedStyle* style, std::unique_ptr<ButtonLabel> label, QWidget* parent)
    : StyledButton(std::unique_ptr<ButtonStyle>(style), std::move(label), parent)
    , m_style(style)
{
    connect(&m_opacity, &AnimatedValue::frame, this, &FadingButton::apply);
}

void FadingButton::setShown(bool shown, const AnimationCurve& curve)
{
    m_opacity.animateTo(shown ? 1 : 0, curve);
    // Applied without waiting for a frame, so a button fading out stops taking clicks immediately.
    apply();
}

void FadingButton::setShown(bool shown)
{
    m_opacity.setValue(shown ? 1 : 0);
    apply();
}

void FadingButton::apply()
{
    // A spring curve may overshoot, so the value is clamped before it is used as an opacity.
    const double opacity = std::clamp(m_opacity.value(), 0.0, 1.0);
    m_style->setFade(opacity);
    setAttribute(Qt::WA_TransparentForMouseEvents, !isShown());
    // The target counts as well as the opacity: a fade-in starting at 0 must be visible at once,
    // and a fade-out at 0.3 stays visible until it reaches 0.
    setVisible(isShown() || opacity > 0);
    update();
}

} // namespace vantrel
