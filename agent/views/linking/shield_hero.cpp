/*
 * Draws a shield over two translucent rings whose sizes swing between two phases. The base view is
 * given the phase count, the curve, the size and a paint callback; each sample it passes to
 * `paint` is turned into ring factors by `ringsAt`, which blends the two phases it lies between.
 */
#include "agent/views/linking/shield_hero.h"

#include "agent/views/linking/illustration_painting.h"
#include "agent/views/popover/brand_images.h"
#include "agent/views/popover/design_tokens.h"

namespace vantrel {

namespace {

// The outer ring is 150 across and grows by 1.08 at most, which gives the 162 of the width.
constexpr double kHeight = 160;
// Wide enough for the outer ring at its fullest.
constexpr double kWidth = 162;

ShieldHero::Rings ringsIn(int phase)
{
    return phase == ShieldHero::kExpanded ? ShieldHero::Rings {1.08, 0.96} : ShieldHero::Rings {0.94, 1.04};
}

} // namespace

ShieldHero::ShieldHero(double scale, QWidget* parent)
    : IllustrationView({2, kRest, curveFor, size(scale),
                           [scale](QPainter& painter, const QRectF& stage, PhaseAnimator::Sample sample) {
                               // `scale` is captured by value, because painting goes on after the
                               // constructor's argument is gone.
                               paint(painter, stage, sample, scale);
                           }},
        parent)
{ }

ShieldHero::Rings ShieldHero::ringsAt(PhaseAnimator::Sample sample)
{
    const Rings from = ringsIn(sample.from);
    const Rings to = ringsIn(sample.to);
    return {mix(from.outer, to.outer, sample.progress), mix(from.inner, to.inner, sample.progress)};
}

AnimationCurve ShieldHero::curveFor(int)
{
    // Swelling and returning take the same time: one ease-in-out played forwards and back.
    return AnimationCurve::easeInOut(1.8);
}

QSizeF ShieldHero::size(double scale)
{
    return QSizeF(kWidth, kHeight) * scale;
}

void ShieldHero::paint(QPainter& painter, const QRectF& stage, PhaseAnimator::Sample sample, double scale)
{
    const QPointF centre = stage.center();
    const Rings rings = ringsAt(sample);
    // Sizes from here on are unscaled; the scope applies `scale` around the centre, so it has to
    // stay alive until the last drawing call.
    const LayerScope scaled(painter, centre, scale);
    painter.fillPath(circle(centre, 150 * rings.outer), brandColor(BrandColor::Brand, 0.10));
    painter.fillPath(circle(centre, 108 * rings.inner), brandColor(BrandColor::Brand, 0.12));
    const QRectF shield = centredRect(centre, {76, 76});
    paintShieldShadow(painter, shield, {brandColor(BrandColor::Brand, 0.35), 18, {0, 8}});
    paintBrandImage(painter, BrandImage::Shield, shield);
}

} // namespace vantrel
