/*
 * Paints a scene of three devices over a row of chips from a single animation sample, keeping no
 * state of its own. The base view is handed the phase counts, the curve function, the size and the
 * paint function; paint turns its sample into a SuiteScene, and devices and chips both read their
 * levels from that. size and paint add up the same heights, so a change to one has to be made in
 * the other.
 */
#include "agent/views/linking/suite_mockup.h"

#include "agent/session/platform_texts.h"
#include "agent/views/linking/device_mockups.h"
#include "agent/views/linking/illustration_painting.h"
#include "agent/views/linking/splash_chip.h"

#include <array>

namespace vantrel {

namespace {

constexpr QSizeF kDevices {320, 200};
constexpr double kSpacing = 20;
constexpr double kChipSpacing = 8;
// The devices reach past the layout frame: the computer and its badge above, the laptop to the left, the phone
// and its badge to the right.
constexpr QSizeF kReach {2 * 44, 2 * 24};

std::array<SplashChip, 3> chips(const SuiteScene& scene)
{
    return {{
        {QStringLiteral("puzzlepiece.extension"), QStringLiteral("Extensions"), BrandColor::Brand, scene.laptop},
        {QStringLiteral("iphone"), QStringLiteral("iPhone & iPad"), BrandColor::Brand, scene.phone},
        {QStringLiteral("desktopcomputer"), platformText(PlatformText::thisComputerTitle), BrandColor::Brand,
            scene.mac},
    }};
}

// One chip stands for the whole row's height, so size can ask for it without a scene.
double chipHeight()
{
    return SplashChip {QStringLiteral("desktopcomputer"), platformText(PlatformText::thisComputerTitle)}
        .size()
        .height();
}

} // namespace

SuiteMockup::SuiteMockup(QWidget* parent)
    : IllustrationView({kPhaseCount, kStillPhase, curveFor, size(), paint}, parent)
{
    setAccessibleName(platformText(PlatformText::suiteAccessibleText));
}

SuiteScene SuiteMockup::sceneAt(PhaseAnimator::Sample sample)
{
    // Phase 0 protects nothing, 1 the laptop, 2 also the phone, 3 also the computer. Phase 4
    // passes the same three tests as 3, so nothing moves between them. The values are returned in
    // the field order of SuiteScene.
    const Change<int> phase {sample.from, sample.to, sample.progress};
    const auto protectedFrom = [&](int first) { return phase.level([first](int p) { return p >= first; }); };
    return {protectedFrom(1), protectedFrom(2), protectedFrom(3)};
}

AnimationCurve SuiteMockup::curveFor(int phase)
{
    switch (phase) {
    case 0:
        return AnimationCurve::easeInOut(0.45).delayed(1.7);
    case kPhaseCount - 1:
        return AnimationCurve::linear(0.01).delayed(0.2);
    default:
        return AnimationCurve::spring(0.5, 0.75).delayed(0.7);
    }
}

QSizeF SuiteMockup::size()
{
    return QSizeF(kDevices.width(), kDevices.height() + kSpacing + chipHeight()) + kReach;
}

void SuiteMockup::paint(QPainter& painter, const QRectF& stage, PhaseAnimator::Sample sample)
{
    const SuiteScene scene = sceneAt(sample);
    const auto row = chips(scene);
    // Three chips have two gaps between them, 16 in all.
    double rowWidth = kChipSpacing * (row.size() - 1);
    for (const SplashChip& chip : row)
        rowWidth += chip.size().width();
    const double chipsHeight = chipHeight();
    // Centres devices, gap and chips as one block without kReach, which leaves half of the reach
    // free on each side.
    const double top = stage.center().y() - (kDevices.height() + kSpacing + chipsHeight) / 2;
    const QPointF devices(stage.center().x(), top + kDevices.height() / 2);

    // The computer is painted first, so the other two lie over it wherever they overlap.
    MacMockup {scene.mac}.paint(painter, devices + QPointF(60, -56));
    LaptopMockup {scene.laptop}.paint(painter, devices + QPointF(-70, 30));
    PhoneMockup {scene.phone}.paint(painter, devices + QPointF(130, 44));

    // x is the left edge of the next chip, while the point handed to the chip is its middle.
    double x = stage.center().x() - rowWidth / 2;
    const double chipsMiddle = top + kDevices.height() + kSpacing + chipsHeight / 2;
    for (const SplashChip& chip : row) {
        const double width = chip.size().width();
        chip.paint(painter, {x + width / 2, chipsMiddle});
        x += width + kChipSpacing;
    }
}

} // namespace vantrel
