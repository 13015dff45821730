#pragma once

#include "agent/views/linking/illustration_view.h"

namespace vantrel {

// How protected each device of the suite stage is, from 0 to 1; each chip follows its device.
struct SuiteScene
{
    double laptop = 0;
    double phone = 0;
    double mac = 0;
};

// The first welcome page's stage: a laptop, a phone and this computer turn protected one after another, each
// with the chip that names it, then the finished scene holds before the loop starts over.
class SuiteMockup final : public IllustrationView
{
    Q_OBJECT

public:
    static constexpr int kPhaseCount = 5;
    static constexpr int kStillPhase = 4;

    explicit SuiteMockup(QWidget* parent = nullptr);

    static SuiteScene sceneAt(PhaseAnimator::Sample sample);
    static AnimationCurve curveFor(int phase);
    static QSizeF size();
    static void paint(QPainter& painter, const QRectF& stage, PhaseAnimator::Sample sample);
};

} // namespace vantrel
