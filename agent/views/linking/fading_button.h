#pragma once

#include "agent/views/animation.h"
#include "agent/views/popover/button_styles.h"

namespace vantrel {

class FadedStyle;

// A styled button that fades in and out. While faded out, or fading out, it takes no clicks; once fully
// faded out it is hidden, which also takes it out of the accessibility tree. The fade is drawn by the
// button itself, so its own shadow fades along without nesting graphics effects.
class FadingButton : public StyledButton
{
    Q_OBJECT

public:
    FadingButton(std::unique_ptr<ButtonStyle> style, std::unique_ptr<ButtonLabel> label, QWidget* parent = nullptr);

    bool isShown() const { return m_opacity.target() > 0; }
    void setShown(bool shown, const AnimationCurve& curve);
    // Without animation.
    void setShown(bool shown);

private:
    FadingButton(FadedStyle* style, std::unique_ptr<ButtonLabel> label, QWidget* parent);
    void apply();

    FadedStyle* m_style;
    AnimatedValue m_opacity {1};
};

} // namespace vantrel
