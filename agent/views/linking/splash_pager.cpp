/*
 * Lays pages side by side and moves them by one number, `m_position`, counted in pages, plus a
 * drag offset in points. Mouse drags are only measured and reported; the owner answers with
 * `setDragOffset` and `scrollTo`. Wheel and trackpad scrolling is handled here and announced
 * afterwards through `scrolledTo`. `placePages` turns position and offset into geometry.
 */
#include "agent/views/linking/splash_pager.h"

#include "agent/views/linking/splash_carousel_paging.h"
#include "agent/views/lowest_height.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

// Pointer samples older than this no longer count towards a flick's speed.
constexpr quint64 kVelocityWindowMs = 100;
// A trackpad that reports no phases has stopped once it is quiet this long.
constexpr int kScrollQuietMs = 120;
constexpr int kWheelStep = QWheelEvent::DefaultDeltasPerStep;

AnimationCurve pageSpring()
{
    return AnimationCurve::spring(0.45, 1.0);
}

} // namespace

SplashPager::SplashPager(const QList<QWidget*>& pages, QWidget* parent)
    : QWidget(parent)
    , m_pages(pages)
{
    for (QWidget* page : m_pages)
        page->setParent(this);
    // A single-shot timer restarted by scroll events, so it fires only after a pause.
    m_scrollEnd.setSingleShot(true);
    m_scrollEnd.setInterval(kScrollQuietMs);
    connect(&m_scrollEnd, &QTimer::timeout, this, &SplashPager::settle);
    connect(&m_position, &AnimatedValue::frame, this, &SplashPager::placePages);
}

int SplashPager::scrolledPage() const
{
    // Uses the target, so during an animation this already names the page it will end on.
    return int(std::lround(m_position.target()));
}

void SplashPager::scrollTo(int page, bool animated)
{
    const double target = std::clamp(double(page), 0.0, lastPage());
    if (animated)
        m_position.animateTo(target, pageSpring());
    else
        m_position.setValue(target);
    placePages();
}

void SplashPager::setDragOffset(double offset)
{
    m_dragOffset = offset;
    placePages();
}

int SplashPager::heightForWidth(int width) const
{
    // The tallest page decides, so the height stays the same whichever page is showing.
    int height = 0;
    for (const QWidget* page : m_pages)
        height = std::max(height, lowestHeightForWidth(*page, width));
    return height;
}

void SplashPager::placePages()
{
    const double position = m_position.value();
    for (int index = 0; index < m_pages.size(); ++index) {
        // At width 400, position 1 and offset -60, page 1 sits at -60 and page 2 at 340, while
        // page 0 at -460 is hidden.
        const double x = (index - position) * width() + m_dragOffset;
        QWidget* page = m_pages[index];
        page->setGeometry(int(std::lround(x)), 0, width(), height());
        // Pages out of sight stay hidden so that they take no clicks, focus or paint time.
        page->setVisible(x > -width() && x < width());
    }
}

void SplashPager::resizeEvent(QResizeEvent*)
{
    placePages();
}

double SplashPager::velocity() const
{
    if (!m_drag || m_drag->samples.size() < 2)
        return 0;
    const Sample& last = m_drag->samples.back();
    // Finds the oldest sample still inside the window; 40 points to the right over 80 ms give 500
    // points per second.
    const auto first = std::find_if(m_drag->samples.cbegin(), m_drag->samples.cend(),
        [&](const Sample& s) { return last.time - s.time <= kVelocityWindowMs; });
    // Equal times would divide by zero. This is also the result when the pointer rested longer
    // than the window before release: only the last sample counts, and the speed is 0.
    if (first == m_drag->samples.cend() || first->time == last.time)
        return 0;
    return (last.x - first->x) * 1000.0 / double(last.time - first->time);
}

void SplashPager::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The press is the first sample, but the drag stays inactive until the pointer has moved far
    // enough, so a plain click moves nothing.
    m_drag = Drag {event->position(), false, {{event->timestamp(), event->position().x()}}};
}

void SplashPager::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_drag)
        return;
    const QPointF moved = event->position() - m_drag->start;
    // The minimum distance applies only until the drag starts; later the pointer may come back
    // close to the start.
    if (!m_drag->active && std::hypot(moved.x(), moved.y()) < kDragMinimumDistance)
        return;
    if (!m_drag->active) {
        m_drag->active = true;
        m_position.setValue(m_position.value()); // the pointer takes over from a running scroll
    }
    m_drag->samples.append({event->timestamp(), event->position().x()});
    emit dragChanged(moved.x());
}

void SplashPager::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_drag || event->button() != Qt::LeftButton)
        return;
    if (!m_drag->active) {
        m_drag.reset();
        return;
    }
    m_drag->samples.append({event->timestamp(), event->position().x()});
    const double translation = event->position().x() - m_drag->start.x();
    // `velocity` reads the samples in `m_drag`, so it has to be called before the reset.
    const double predicted = predictedEndTranslation(translation, velocity());
    m_drag.reset();
    // The pages continue from where the drag left them instead of jumping back first.
    if (width() > 0)
        m_position.setValue(m_position.value() - m_dragOffset / width());
    // The offset has just been moved into the position, so it must be cleared or it would count
    // twice. At width 400, position 1 with offset -60 becomes 1.15 with offset 0, which is the
    // same place.
    m_dragOffset = 0;
    emit dragEnded(translation, predicted);
}

void SplashPager::wheelEvent(QWheelEvent* event)
{
    if (width() <= 0 || m_drag) {
        event->ignore();
        return;
    }
    if (event->phase() == Qt::NoScrollPhase && event->pixelDelta().isNull()) {
        // A mouse wheel turns one page a notch, whichever way it is turned.
        const QPoint angle = event->angleDelta();
        // The rest of an incomplete notch is carried over: with 120 to a notch, a fine wheel that
        // sends 40 at a time turns the page on the third event.
        m_wheelTurn += std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y();
        const int steps = int(m_wheelTurn / kWheelStep);
        if (steps != 0) {
            m_wheelTurn -= steps * kWheelStep;
            // Steps count from the target, so quick notches add up: two downward ones from page 0
            // lead to page 2 even if the first is still animating.
            scrollTo(scrolledPage() - steps, true);
            emit scrolledTo(scrolledPage());
        }
        event->accept();
        return;
    }
    // A trackpad moves the pages with the fingers and lets go on the nearest page.
    const QPoint pixels = event->pixelDelta();
    // Mainly vertical movement is left to the widgets around the pager. The end of a scroll is let
    // through, since it has to settle the pages.
    if (std::abs(pixels.x()) < std::abs(pixels.y()) && event->phase() != Qt::ScrollEnd) {
        event->ignore();
        return;
    }
    // Fingers moving 100 pixels to the left at width 400 add a quarter of a page.
    const double position = std::clamp(m_position.value() - pixels.x() / double(width()), 0.0, lastPage());
    m_position.setValue(position);
    placePages();
    if (event->phase() == Qt::ScrollEnd || (event->phase() == Qt::ScrollMomentum && pixels.isNull()))
        settle();
    else
        m_scrollEnd.start();
    event->accept();
}

void SplashPager::settle()
{
    // Stopping the timer keeps a scroll that ended by its phase from settling a second time.
    m_scrollEnd.stop();
    const int page = int(std::lround(m_position.value()));
    m_position.animateTo(double(page), pageSpring());
    // Sent after the target is set, so a receiver that asks for `scrolledPage` already gets this
    // page.
    emit scrolledTo(page);
}

} // namespace vantrel
