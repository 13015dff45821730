#pragma once

#include "agent/views/linking/illustration_view.h"

namespace vantrel {

// The breathing shield above the link wall's title: two brand rings around the shield that swell and
// shrink in opposite directions, forever, while it is on screen. The space it takes follows `scale`.
// With reduced motion the rings rest.
class ShieldHero final : public IllustrationView
{
    Q_OBJECT

public:
    static constexpr int kRest = 0;
    static constexpr int kExpanded = 1;

    struct Rings
    {
        double outer;
        double inner;
    };

    explicit ShieldHero(double scale, QWidget* parent = nullptr);

    static Rings ringsAt(PhaseAnimator::Sample sample);
    static AnimationCurve curveFor(int phase);
    static QSizeF size(double scale);
    static void paint(QPainter& painter, const QRectF& stage, PhaseAnimator::Sample sample, double scale);
};

} // namespace vantrel
