/*
 * Plays a phased animation into an off-screen image and copies that image to the widget. Showing
 * the widget starts the animator and hiding it stops it; each animator frame asks for a repaint,
 * which redraws the image only if the sample, pixel size or density differs. Dropping the image is
 * how other changes force a redraw. Views also share a count that tells when the shadow cache can
 * be released.
 */
#include "agent/views/linking/illustration_view.h"

#include "agent/views/linking/illustration_painting.h"
#include "agent/views/view_environment.h"

#include <cmath>

namespace vantrel {

namespace {

// Raised in the constructor and lowered in the destructor, so hidden views count too and keep the
// shadows.
int liveViews = 0;

bool standsStill()
{
    const ViewEnvironment& environment = ViewEnvironment::current();
    return environment.reduceMotion() || environment.instantAnimations();
}

} // namespace

IllustrationView::IllustrationView(Script script, QWidget* parent)
    : QWidget(parent)
    , m_size(script.size)
    , m_paint(std::move(script.paint))
    , m_animator(script.phaseCount, script.stillPhase, std::move(script.curveFor), this)
    , m_standsStill(standsStill())
{
    connect(&m_animator, &PhaseAnimator::frame, this, qOverload<>(&QWidget::update));
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, &IllustrationView::environmentChanged);
    ++liveViews;
}

IllustrationView::~IllustrationView()
{
    if (--liveViews == 0)
        releaseCachedShadows();
}

QSize IllustrationView::sizeHint() const
{
    return {int(std::ceil(m_size.width())), int(std::ceil(m_size.height()))};
}

void IllustrationView::paintEvent(QPaintEvent*)
{
    const PhaseAnimator::Sample sample = m_animator.sample();
    const qreal ratio = devicePixelRatioF();
    // The image is sized in device pixels, so a 300 by 200 widget at a ratio of 1.5 gets 450 by
    // 300.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_frame.size() != pixels || m_frame.devicePixelRatio() != ratio || m_frameSample != sample) {
        if (m_frame.size() != pixels) {
            m_frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            m_frame.setDevicePixelRatio(ratio);
        }
        // The image is reused between samples, so the previous drawing has to be wiped first.
        m_frame.fill(Qt::transparent);
        QPainter painter(&m_frame);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF bounds = rect();
        // Centred in the widget: a 300 by 200 stage in a 400 by 300 widget starts at (50, 50).
        const QRectF stage(bounds.center() - QPointF(m_size.width(), m_size.height()) / 2, m_size);
        m_paint(painter, stage, sample);
        m_frameSample = sample;
    }
    QPainter(this).drawImage(QPointF(0, 0), m_frame);
}

void IllustrationView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_animator.start();
}

void IllustrationView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_animator.stop();
    m_frame = QImage(); // drawn again when shown; meanwhile the memory goes back
}

void IllustrationView::environmentChanged()
{
    // The loop starts over from its first phase when motion is allowed again.
    if (const bool still = standsStill(); still != m_standsStill) {
        m_standsStill = still;
        // A stopped animator is left alone, as `showEvent` will start it.
        if (m_animator.isRunning()) {
            m_animator.stop();
            m_animator.start();
        }
    }
    // A null image never matches the size of a non-empty widget, so the next paint draws afresh
    // even if the sample is unchanged.
    m_frame = QImage(); // colours may have changed
    update();
}

} // namespace vantrel
