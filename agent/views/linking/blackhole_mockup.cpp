/*
 * Everything drawn follows from one sample: sceneAt() turns the two phases and the progress
 * between them into levels, a dot position and paired contents, and paint() draws those without
 * keeping state. curveFor() sets the pace, its delays being the time the previous picture stays
 * up. Positions are offsets from the scene's centre, negative upwards, and the status chip sits
 * below the scene.
 */
#include "agent/views/linking/blackhole_mockup.h"

#include "agent/session/platform_texts.h"
#include "agent/views/popover/brand_images.h"
#include "agent/views/popover/color_mix.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/symbols.h"

namespace vantrel {

namespace {

using Phase = BlackholeMockup::Phase;

constexpr QSizeF kScene {300, 250};
constexpr double kSpacing = 14;
constexpr double kNode = 66;
constexpr double kNodeY = -28;
constexpr double kCloudY = -98;

bool isAI(Phase phase)
{
    // Relies on the three AI phases being declared first in the enum.
    return phase <= Phase::aiBlocked;
}

// The dot waits at 30 by the browser and climbs to the shield at -28. Only the safe request goes
// on to the cloud at -98.
double dotY(Phase phase)
{
    switch (phase) {
    case Phase::aiTyped:
    case Phase::safeTyped:
        return 30;
    case Phase::safeLoaded:
        return kCloudY;
    default:
        return kNodeY;
    }
}

BrowserAddress addressIn(Phase phase)
{
    return isAI(phase) ? BrowserAddress {BlackholeMockup::kAIHost, true}
                       : BrowserAddress {BlackholeMockup::kSafeHost, false};
}

SplashChip chipIn(Phase phase)
{
    switch (phase) {
    case Phase::aiBlocked:
        return {QStringLiteral("xmark.shield.fill"), platformText(PlatformText::blockedAnsweredHere),
            BrandColor::Danger, 1};
    case Phase::safeLoaded:
        return {QStringLiteral("checkmark.circle.fill"), QStringLiteral("Loads normally"), BrandColor::Success, 1};
    default:
        return {QStringLiteral("arrow.up.circle"),
            QStringLiteral("Opening %1…").arg(isAI(phase) ? BlackholeMockup::kAIHost : BlackholeMockup::kSafeHost),
            BrandColor::Danger, 0};
    }
}

double chipHeight()
{
    // One phase's chip sets the height for all, so the layout does not shift as the text changes.
    return chipIn(Phase::aiTyped).size().height();
}

} // namespace

BlackholeMockup::BlackholeMockup(QWidget* parent)
    : IllustrationView({kPhaseCount, kStillPhase, curveFor, size(), paint}, parent)
{
    setAccessibleName(platformText(PlatformText::blackholeAccessibleText));
}

BlackholeScene BlackholeMockup::sceneAt(PhaseAnimator::Sample sample)
{
    const Change<Phase> phase {Phase(sample.from), Phase(sample.to), sample.progress};
    BlackholeScene scene;
    scene.blocked = phase.level([](Phase p) { return p == Phase::aiBlocked; });
    scene.loaded = phase.level([](Phase p) { return p == Phase::safeLoaded; });
    // From aiTravel to aiBlocked both ends are -28, so the dot stays at the shield while it fades,
    // even as the spring overshoots.
    scene.dotY = mix(dotY(phase.from), dotY(phase.to), phase.progress);
    scene.dotSafe = phase.level([](Phase p) { return !isAI(p); });
    scene.dotOpacity = phase.level([](Phase p) { return p != Phase::aiBlocked && p != Phase::safeLoaded; });
    scene.address = {addressIn(phase.from), addressIn(phase.to), phase.progress};
    scene.chip = {chipIn(phase.from), chipIn(phase.to), phase.progress};
    return scene;
}

AnimationCurve BlackholeMockup::curveFor(int phase)
{
    switch (Phase(phase)) {
    case Phase::aiTyped:
    case Phase::safeTyped:
        // In effect a cut after 1.3 seconds, which is how long the blocked and the loaded picture
        // stay readable. It also hides the dot's return to the browser.
        return AnimationCurve::linear(0.01).delayed(1.3);
    case Phase::aiTravel:
    case Phase::safeTravel:
        return AnimationCurve::easeInOut(0.7).delayed(0.55);
    case Phase::aiBlocked:
        return AnimationCurve::spring(0.45, 0.65).delayed(0.05);
    case Phase::safeLoaded:
        return AnimationCurve::easeInOut(0.7).delayed(0.05);
    }
    return AnimationCurve::linear(0);
}

QSizeF BlackholeMockup::size()
{
    return {kScene.width(), kScene.height() + kSpacing + chipHeight()};
}

void BlackholeMockup::paint(QPainter& painter, const QRectF& stage, PhaseAnimator::Sample sample)
{
    const BlackholeScene scene = sceneAt(sample);
    // Scene, gap and chip are centred as one block. With a chip 26 high the block is 290, so a
    // stage of 310 leaves 10 above it.
    const double top = stage.center().y() - size().height() / 2;
    const QRectF frame(stage.center().x() - kScene.width() / 2, top, kScene.width(), kScene.height());
    const QPointF centre = frame.center();

    painter.save();
    // The browser window reaches 192 below the centre (112 plus half of 160) but the scene only
    // 125, so its lower part is cut off here.
    painter.setClipRect(frame, Qt::IntersectClip);

    QPen route(brandColor(BrandColor::Border), 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // With a pen 2 wide this gives dashes of 5 and gaps of 6.
    route.setDashPattern({5.0 / 2, 6.0 / 2}); // in line widths
    route.setMiterLimit(10);
    painter.setPen(route);
    // Drawn first, so that the cloud and the node's disc cover the line where it passes behind
    // them. It ends at 152, just above the browser's top edge at 157.
    painter.drawLine(frame.topLeft() + QPointF(150, 20), frame.topLeft() + QPointF(150, 152));
    painter.setPen(Qt::NoPen);

    const QPointF cloud = centre + QPointF(0, kCloudY);
    paintSymbolAt(painter, QStringLiteral("cloud.fill"), cloud, 60,
        mixColor(brandColor(BrandColor::InkMuted, 0.3), brandColor(BrandColor::Success), scene.loaded));
    {
        const QPointF check = centre + QPointF(0, -94);
        const LayerScope layer(painter, check, mix(0.3, 1, scene.loaded), scene.loaded);
        paintSymbolAt(painter, QStringLiteral("checkmark"), check, 18, brandColor(BrandColor::Surface));
    }

    const QPointF node = centre + QPointF(0, kNodeY);
    {
        // Painted before the disc, so only the part that grows beyond the disc's edge shows as a
        // ring.
        const LayerScope halo(painter, node, mix(0.9, 1.55, scene.blocked), scene.blocked);
        painter.fillPath(circle(node, kNode), brandColor(BrandColor::Danger, 0.16));
    }
    const QPainterPath disc = circle(node, kNode);
    paintShadow(painter, disc, {black(0.10), 14, {0, 8}});
    fillAndStroke(painter, disc, brandColor(BrandColor::Surface),
        mixColor(brandColor(BrandColor::Border), brandColor(BrandColor::Danger, 0.7), scene.blocked), 1.5);
    paintBrandImage(painter, BrandImage::Shield, centredRect(node, {36, 36}));

    {
        const QPointF dot(centre.x(), centre.y() + scene.dotY);
        const QColor colour = mixColor(brandColor(BrandColor::Brand), brandColor(BrandColor::Success), scene.dotSafe);
        const LayerScope layer(painter, dot, 1, scene.dotOpacity);
        const QPainterPath shape = circle(dot, 12);
        paintShadow(painter, shape, {withOpacity(colour, 0.5), 6, {0, 0}});
        painter.fillPath(shape, colour);
    }

    {
        // Lies 26 right of and 24 above the node's centre, about 35 away, which puts the mark on
        // the rim of a disc of radius 33.
        const QPointF mark = centre + QPointF(26, -52);
        const LayerScope layer(painter, mark, mix(0.3, 1, scene.blocked), scene.blocked);
        constexpr double kMarkPoints = 24;
        // An opaque backing for the symbol, 6 smaller across so that it does not show around the
        // edge.
        painter.fillPath(circle(mark, symbolSide(kMarkPoints) - 2 * 3), brandColor(BrandColor::Surface));
        paintSymbolAt(painter, QStringLiteral("xmark.circle.fill"), mark, kMarkPoints, brandColor(BrandColor::Danger));
    }

    // Painted over the dot: the window's top edge at 32 hides about the lower third of a dot 12
    // across waiting at 30.
    BrowserWindowMockup {scene.address}.paint(painter, centre + QPointF(0, 112));
    painter.restore();

    // Has to follow restore(), since the chip lies below the scene and the clip would remove it.
    paintStatusChip(painter, scene.chip, {centre.x(), frame.bottom() + kSpacing + chipHeight() / 2});
}

} // namespace vantrel
