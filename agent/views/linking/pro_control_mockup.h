#pragma once

#include "agent/views/linking/illustration_view.h"
#include "agent/views/linking/pro_control_tiles.h"
#include "agent/views/linking/splash_chip.h"

#include <array>

namespace vantrel {

// What the pro-control stage shows at a moment. Levels run from 0 to 1.
struct ProControlScene
{
    double planActive = 0;
    double showsApproval = 0;
    // One per service of the plan tile, in its order.
    std::array<Change<PlanRowState>, 4> rows;
    double showsRequest = 0;
    Change<bool> approved;
    Change<SplashChip> chip;
};

// The third welcome page's stage: this computer's plan blocks one AI service after another, then a request for
// Gemini reaches the approver, is approved and Gemini is allowed for an hour while the others stay blocked.
class ProControlMockup final : public IllustrationView
{
    Q_OBJECT

public:
    static constexpr int kPhaseCount = 8;
    static constexpr int kStillPhase = 7;

    explicit ProControlMockup(QWidget* parent = nullptr);

    static ProControlScene sceneAt(PhaseAnimator::Sample sample);
    static AnimationCurve curveFor(int phase);
    static QSizeF size();
    static void paint(QPainter& painter, const QRectF& stage, PhaseAnimator::Sample sample);
};

} // namespace vantrel
