/*
 * Mirrors an area's own vertical scroll bar in a slim bar placed on a host widget. Value changes
 * run both ways between the two bars, while range, page step and single step flow only from the
 * area's bar to this one, through follow(). Events filtered from the area and the widgets between
 * it and the host lead to place(), which derives the bar's geometry and visibility anew. Colours
 * come from the view environment and are rebuilt when it changes.
 */
#include "agent/views/scroll_cue.h"

#include "agent/views/popover/design_tokens.h"

#include <QAbstractScrollArea>
#include <QEvent>

namespace vantrel {

ScrollCue::ScrollCue(QAbstractScrollArea& area, QWidget& host, int offset, int inset)
    : QScrollBar(Qt::Vertical, &host)
    , m_area(&area)
    , m_offset(offset)
    , m_inset(inset)
{
    setAccessibleName(area.accessibleName());
    QScrollBar* own = area.verticalScrollBar();
    connect(own, &QScrollBar::rangeChanged, this, &ScrollCue::follow);
    // The two connections form a ring that ends by itself: QScrollBar emits valueChanged only when
    // the value differs, so the echo of a change stops at the bar it came from.
    connect(own, &QScrollBar::valueChanged, this, &QScrollBar::setValue);
    connect(this, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
    // The area's place in the host changes with every widget between them.
    for (QWidget* widget = &area; widget && widget != &host; widget = widget->parentWidget())
        widget->installEventFilter(this);
    // The style sheet holds colours as finished text, so a change of appearance reaches the bar
    // only by building it again.
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, &ScrollCue::applyStyle);
    applyStyle();
    follow();
}

bool ScrollCue::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize:
        // The area sets its page step from the new height after this filter ran, without a signal.
        if (watched == m_area)
            QMetaObject::invokeMethod(this, &ScrollCue::follow, Qt::QueuedConnection);
        place();
        break;
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
        place();
        break;
    default:
        break;
    }
    return QScrollBar::eventFilter(watched, event);
}

void ScrollCue::follow()
{
    const QScrollBar* own = m_area->verticalScrollBar();
    // The range goes in before the value, because setValue clamps to the range in force: a value
    // of 500 set while the maximum is still 300 would end up as 300.
    setRange(own->minimum(), own->maximum());
    setPageStep(own->pageStep());
    setSingleStep(own->singleStep());
    setValue(own->value());
    place();
}

void ScrollCue::place()
{
    if (!m_area)
        return;
    QWidget* host = parentWidget();
    // mapTo needs the host to be the area itself or one of its ancestors.
    const QRect area(m_area->mapTo(host, QPoint(0, 0)), m_area->size());
    const int middle = area.x() + area.width() + m_offset;
    // An area at x 0, 300 wide and 200 high, with offset -4 and inset 6, gives a middle of 296 and
    // so a bar at x 294, 6 below the area's top and 188 high. An inset of more than half the
    // height gives height 0.
    setGeometry(middle - kWidth / 2, area.top() + m_inset, kWidth, std::max(0, area.height() - 2 * m_inset));
    const bool more = maximum() > minimum();
    // Visibility is asked relative to the host, so a host that is still hidden does not switch the
    // bar off. A bar too short for its minimum size is hidden as well.
    setVisible(more && m_area->isVisibleTo(host) && height() >= minimumSizeHint().height());
    raise();
}

void ScrollCue::applyStyle()
{
    const auto css = [](double opacity) { return brandColor(BrandColor::InkMuted, opacity).name(QColor::HexArgb); };
    setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: %1px; margin: 0; border: none; }"
                       "QScrollBar::handle:vertical { background: %2; border-radius: %3px; min-height: 24px; }"
                       "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed "
                       "{ background: %4; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical "
                       "{ height: 0; border: none; background: none; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(kWidth)
            .arg(css(0.35))
            .arg(kWidth / 2)
            .arg(css(0.6)));
}

} // namespace vantrel
