#include "agent/views/reveal.h"

#include "agent/views/transitions.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace vantrel {

Reveal::Reveal(Entry entry, const AnimationCurve& curve, QWidget* parent)
    : QWidget(parent)
    , m_entry(entry)
    , m_curve(curve)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setVisible(false);
    connect(&m_extent, &AnimatedValue::frame, this, &Reveal::frame);
    connect(&m_opacity, &AnimatedValue::frame, this, &Reveal::frame);
}

void Reveal::setView(std::unique_ptr<QWidget> view)
{
    delete m_view;
    m_view = view.release();
    if (m_view) {
        m_view->setParent(this);
        m_view->show();
    }
    frame();
}

void Reveal::setShown(bool shown, bool animated)
{
    const double target = shown ? 1 : 0;
    if (!animated) {
        m_extent.setValue(target);
        m_opacity.setValue(target);
        return;
    }
    if (m_extent.target() == target && m_opacity.target() == target)
        return;
    if (layoutChangesStandStill())
        m_extent.setValue(target);
    else
        m_extent.animateTo(target, m_curve);
    m_opacity.animateTo(target, m_curve);
}

int Reveal::fullHeight(int width) const
{
    if (!m_view)
        return 0;
    if (m_view->hasHeightForWidth())
        return m_view->heightForWidth(width);
    return std::max(m_view->sizeHint().height(), m_view->minimumHeight());
}

int Reveal::heightForWidth(int width) const
{
    return int(std::lround(fullHeight(width) * m_extent.value()));
}

QSize Reveal::sizeHint() const
{
    return {0, heightForWidth(width())};
}

bool Reveal::event(QEvent* event)
{
    // The view's own height changed.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        placeView();
    }
    return QWidget::event(event);
}

void Reveal::resizeEvent(QResizeEvent* event)
{
    // The size hint is the height at the current width, and layouts keep a hint until told it changed: a
    // text that wraps onto more lines at its new width would otherwise stay held to its old height.
    if (event->oldSize().width() != width())
        updateGeometry();
    placeView();
}

void Reveal::frame()
{
    // Hidden and still, the slot takes no spacing in the layout.
    setVisible(m_view && (m_extent.value() > 0 || m_extent.isAnimating() || m_opacity.isAnimating()));
    updateGeometry();
    placeView();
}

void Reveal::placeView()
{
    if (!m_view)
        return;
    const int full = fullHeight(width());
    m_view->setGeometry(0, m_entry == Entry::fromTopEdge ? height() - full : 0, width(), full);
    setOpacity(m_view, m_opacity.value());
}

} // namespace vantrel
