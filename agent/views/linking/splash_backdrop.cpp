/*
 * Paints two soft colour circles on a plain canvas and lets them glide when the page changes.
 * `setPage` only sends four animated coordinates to new targets; their frames ask for repaints,
 * and `paintEvent` reads wherever they are at that moment. The finished picture is kept as an
 * image and drawn anew only when its size, pixel ratio, places or colours differ, so other
 * repaints are plain copies.
 */
#include "agent/views/linking/splash_backdrop.h"

#include "agent/views/popover/color_mix.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/view_environment.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>

namespace vantrel {

namespace {

// One row per page, the brand circle first. On a backdrop 400 wide and 600 high, the first row
// puts the brand circle 136 left of the centre and 180 above it.
constexpr std::array<SplashBackdropOffsets, 4> kOffsets {{
    {{-0.34, -0.30}, {0.40, 0.34}},
    {{0.36, -0.26}, {-0.40, 0.30}},
    {{-0.30, 0.02}, {0.36, -0.34}},
    {{0, -0.36}, {0, 0.42}},
}};

// Diameters are fractions of the width alone, so a taller window moves the circles but does not
// enlarge them.
constexpr double kBrandDiameter = 0.9;
constexpr double kSuccessDiameter = 0.7;
constexpr double kBrandOpacity = 0.16;
constexpr double kSuccessOpacity = 0.10;
constexpr double kBlurRadius = 60;
constexpr int kBlurStops = 24;

// A filled circle after a Gaussian blur of `blur`: the coverage at each distance from the centre falls
// off along the error function across the edge.
void paintBlurredCircle(QPainter& painter, QPointF centre, double radius, double blur, const QColor& color)
{
    // Three blur widths beyond the edge the coverage is down to about 0.1 %, so ending the
    // gradient there leaves no visible rim.
    const double outer = radius + 3 * blur;
    QRadialGradient gradient(centre, outer);
    for (int i = 0; i <= kBlurStops; ++i) {
        const double at = double(i) / kBlurStops;
        const double distance = at * outer;
        // Exactly on the circle's edge this is 0.5; far inside it nears 1 and far outside 0.
        const double coverage = 0.5 * std::erfc((distance - radius) / (blur * std::sqrt(2.0)));
        gradient.setColorAt(at, withOpacity(color, coverage));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(centre, outer, outer);
}

} // namespace

SplashBackdropOffsets splashBackdropOffsets(int page)
{
    // Page -1 takes the first row and page 9 the last, so no index can leave the table.
    return kOffsets[std::size_t(std::clamp(page, 0, int(kOffsets.size()) - 1))];
}

SplashBackdrop::SplashBackdrop(int page, QWidget* parent)
    : QWidget(parent)
    , m_brandX(splashBackdropOffsets(page).brand.x())
    , m_brandY(splashBackdropOffsets(page).brand.y())
    , m_successX(splashBackdropOffsets(page).success.x())
    , m_successY(splashBackdropOffsets(page).success.y())
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Four values may report a frame at once; `update` only schedules painting, so Qt merges the
    // requests into one paint.
    for (const AnimatedValue* value : {&m_brandX, &m_brandY, &m_successX, &m_successY})
        connect(value, &AnimatedValue::frame, this, qOverload<>(&QWidget::update));
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, qOverload<>(&QWidget::update));
}

void SplashBackdrop::setPage(int page, bool animated)
{
    const SplashBackdropOffsets offsets = splashBackdropOffsets(page);
    const std::pair<AnimatedValue*, double> moves[] = {{&m_brandX, offsets.brand.x()}, {&m_brandY, offsets.brand.y()},
        {&m_successX, offsets.success.x()}, {&m_successY, offsets.success.y()}};
    for (const auto& [value, target] : moves) {
        if (animated)
            value->animateTo(target, AnimationCurve::spring(1.1, 1.0));
        else
            value->setValue(target);
    }
}

void SplashBackdrop::paintEvent(QPaintEvent* event)
{
    const std::array<double, 4> places {m_brandX.value(), m_brandY.value(), m_successX.value(), m_successY.value()};
    const QColor canvas = brandColor(BrandColor::Canvas);
    const QColor brand = brandColor(BrandColor::Brand, kBrandOpacity);
    const QColor success = brandColor(BrandColor::Success, kSuccessOpacity);
    const std::array<QRgb, 3> colors {canvas.rgba(), brand.rgba(), success.rgba()};
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    // Hiding leaves an empty image, whose size then differs from that of a visible backdrop and
    // forces a new drawing.
    if (m_drawn.size() != pixels || m_drawn.devicePixelRatio() != ratio || m_drawnPlaces != places
        || m_drawnColors != colors) {
        // A new `QImage` has undefined pixels, so the canvas fill has to come before the circles.
        // With the ratio set, the painter works in widget coordinates.
        m_drawn = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        m_drawn.setDevicePixelRatio(ratio);
        QPainter painter(&m_drawn);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), canvas);
        const double w = width();
        const double h = height();
        const QPointF centre = QRectF(rect()).center();
        paintBlurredCircle(
            painter, centre + QPointF(places[0] * w, places[1] * h), kBrandDiameter * w / 2, kBlurRadius, brand);
        paintBlurredCircle(
            painter, centre + QPointF(places[2] * w, places[3] * h), kSuccessDiameter * w / 2, kBlurRadius, success);
        m_drawnPlaces = places;
        m_drawnColors = colors;
    }
    // The source rectangle is in image pixels, the target in widget points: at ratio 2, a dirty
    // area at (10, 10) sized 20 × 20 is read from (20, 20) sized 40 × 40.
    const QRectF dirty = event->rect();
    QPainter(this).drawImage(dirty, m_drawn, QRectF(dirty.topLeft() * ratio, dirty.size() * ratio));
}

void SplashBackdrop::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_drawn = QImage(); // drawn again when shown; meanwhile the memory goes back
}

} // namespace vantrel
