/*
 * Paints an eight-phase illustration whose picture depends on nothing but the animation sample.
 * The constructor hands the base view the phase count, the still phase, the curves, the size and
 * the paint function. For each frame paint asks sceneAt for the blended scene, lays two tiles and
 * a chip around the stage's centre and lets the tile types draw themselves. size and paint share
 * tilesHeight and chipHeight, which keeps the reported size and the layout in step.
 */
#include "agent/views/linking/pro_control_mockup.h"

#include "agent/session/platform_texts.h"
#include "agent/views/popover/design_tokens.h"

#include <algorithm>

namespace vantrel {

namespace {

constexpr double kSpacing = 18;
constexpr double kTileSpacing = 14;
// Room above the tiles for the approval badge.
constexpr double kBadgeRoom = 14;
// The tiles' shadows reach past their sides.
constexpr double kShadowReach = 2 * 12;

// The phase from which each service is blocked, in the plan's order.
constexpr int kBlockedFrom[] = {1, 2, 3, 4};
// Gemini's index in PlanTile::kServices, so it must follow any reordering of that list.
constexpr int kApprovedService = 1;
constexpr int kRequestPhase = 5;
constexpr int kApprovedPhase = 6;

// The approval test comes first because phase 6 also passes the blocked threshold. Gemini is
// pending in phases 0 and 1, blocked from 2 to 5 and allowed from 6. The index must stay below 4.
PlanRowState rowIn(std::size_t service, int phase)
{
    if (service == kApprovedService && phase >= kApprovedPhase)
        return PlanRowState::allowed;
    return phase >= kBlockedFrom[service] ? PlanRowState::blocked : PlanRowState::pending;
}

// Later phases are tested first, so the plain test for a phase above 0 is left with 1 to 4, and
// phase 7 keeps the chip of phase 6.
SplashChip chipIn(int phase)
{
    if (phase >= kApprovedPhase) {
        return {QStringLiteral("checkmark.circle.fill"), QStringLiteral("Approved · Gemini allowed for one hour"),
            BrandColor::Success, 1};
    }
    if (phase == kRequestPhase) {
        return {QStringLiteral("hand.raised.fill"), QStringLiteral("Access request · Gemini for 1 hour"),
            BrandColor::Brand, 1};
    }
    if (phase > 0)
        return {QStringLiteral("xmark.shield.fill"), QStringLiteral("Every AI tool blocked"), BrandColor::Brand, 1};
    return {QStringLiteral("checkmark.seal.fill"), QStringLiteral("Linked to Vantrel Pro"), BrandColor::Brand, 0};
}

PlanTile planTile(const ProControlScene& scene)
{
    return {platformText(PlatformText::thisComputerTitle), QStringLiteral("desktopcomputer"), scene.planActive,
        {scene.rows.begin(), scene.rows.end()}, scene.showsApproval};
}

// Both tiles are as tall as the taller one's ideal height.
double tilesHeight()
{
    // Only the number of rows affects the height and every scene has four, so a default sample
    // will do.
    return std::max(planTile(ProControlMockup::sceneAt({})).idealHeight(), ApproverTile::idealHeight());
}

double chipHeight()
{
    // The chip of phase 0 stands for all phases, so the stage keeps one height while the chip
    // changes.
    return chipIn(0).size().height();
}

} // namespace

ProControlMockup::ProControlMockup(QWidget* parent)
    : IllustrationView({kPhaseCount, kStillPhase, curveFor, size(), paint}, parent)
{
    setAccessibleName(platformText(PlatformText::proControlAccessibleText));
}

ProControlScene ProControlMockup::sceneAt(PhaseAnimator::Sample sample)
{
    // Each look is judged at both ends of the step: from phase 5 to 6 the plan is active at both,
    // while the approval is off at one and on at the other.
    const Change<int> phase {sample.from, sample.to, sample.progress};
    ProControlScene scene;
    scene.planActive = phase.level([](int p) { return p > 0; });
    scene.showsApproval = phase.level([](int p) { return p >= kApprovedPhase; });
    for (std::size_t service = 0; service < scene.rows.size(); ++service)
        scene.rows[service] = {rowIn(service, phase.from), rowIn(service, phase.to), phase.progress};
    scene.showsRequest = phase.level([](int p) { return p >= kRequestPhase; });
    scene.approved = {phase.from >= kApprovedPhase, phase.to >= kApprovedPhase, phase.progress};
    scene.chip = {chipIn(phase.from), chipIn(phase.to), phase.progress};
    return scene;
}

AnimationCurve ProControlMockup::curveFor(int phase)
{
    switch (phase) {
    case 0:
        return AnimationCurve::easeInOut(0.45).delayed(1.8);
    case kRequestPhase:
        return AnimationCurve::spring(0.5, 0.7).delayed(0.8);
    case kApprovedPhase:
        return AnimationCurve::spring(0.55, 0.6).delayed(1.0);
    // This label is 7 and must differ from 0, 5 and 6, since duplicate case labels do not compile.
    // Phases 1 to 4 share the default.
    case kPhaseCount - 1:
        return AnimationCurve::linear(0.01).delayed(2.2);
    default:
        return AnimationCurve::spring(0.4, 0.75).delayed(0.4);
    }
}

QSizeF ProControlMockup::size()
{
    return {PlanTile::kWidth + kTileSpacing + ApproverTile::kWidth + kShadowReach,
        kBadgeRoom + tilesHeight() + kSpacing + chipHeight()};
}

void ProControlMockup::paint(QPainter& painter, const QRectF& stage, PhaseAnimator::Sample sample)
{
    const ProControlScene scene = sceneAt(sample);
    const double height = tilesHeight();
    const double top = stage.center().y() - size().height() / 2;
    // The shadow reach is left out here, so the 298 wide pair of tiles is centred in the 322 wide
    // stage with 12 free on each side.
    const double left = stage.center().x() - (PlanTile::kWidth + kTileSpacing + ApproverTile::kWidth) / 2;
    const QRectF plan(left, top + kBadgeRoom, PlanTile::kWidth, height);
    const QRectF approver(plan.right() + kTileSpacing, plan.top(), ApproverTile::kWidth, height);
    planTile(scene).paint(painter, plan);
    ApproverTile {scene.showsRequest, scene.approved}.paint(painter, approver);
    paintStatusChip(painter, scene.chip, {stage.center().x(), plan.bottom() + kSpacing + chipHeight() / 2});
}

} // namespace vantrel
