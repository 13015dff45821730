#include "agent/views/popover/cards_scroll.h"

#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/popover_content.h"
#include "agent/views/scroll_cue.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>

namespace vantrel {

namespace {

// The cards' side margin, in which the bar lies.
constexpr int kMargin = 20;
// How far the cut edges fade out.
constexpr int kFadeDepth = 24;

} // namespace

// Fades what the scroll area cuts off into the popover's background at the edge where more lies beyond, so
// that a cut card reads as one that scrolls.
class ScrollEdges final : public QWidget
{
public:
    explicit ScrollEdges(QScrollBar& bar, QWidget* parent)
        : QWidget(parent)
        , m_bar(bar)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(&bar, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
        connect(&bar, &QScrollBar::rangeChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QColor canvas = brandColor(BrandColor::Canvas);
        const auto fade = [&](int edge, int inner) {
            QLinearGradient gradient(0, edge, 0, inner);
            gradient.setColorAt(0, canvas);
            gradient.setColorAt(1, brandColor(BrandColor::Canvas, 0));
            painter.fillRect(QRect(0, std::min(edge, inner), width(), kDepth), gradient);
        };
        if (m_bar.value() > m_bar.minimum())
            fade(0, kDepth);
        if (m_bar.value() < m_bar.maximum())
            fade(height(), height() - kDepth);
    }

private:
    static constexpr int kDepth = kFadeDepth;
    QScrollBar& m_bar;
};

CardsScroll::CardsScroll(QWidget* content)
    : m_edges(new ScrollEdges(*verticalScrollBar(), this))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    viewport()->setAutoFillBackground(false);
    setWidget(content);
    // Setting the widget turns its background on; the popover's shows through instead.
    content->setAutoFillBackground(false);
    content->installEventFilter(this);
    m_cue = new ScrollCue(*this, *this, -kMargin / 2, 4);
    // Scrolling by hand ends the hold on a message.
    for (QScrollBar* bar : {verticalScrollBar(), static_cast<QScrollBar*>(m_cue)})
        connect(bar, &QAbstractSlider::actionTriggered, this, [this] { m_kept = nullptr; });
}

void CardsScroll::keepInView(QWidget* message)
{
    m_kept = message;
    fitContent();
}

QSize CardsScroll::sizeHint() const
{
    return {PopoverContentModel::kWidth, widget()->heightForWidth(PopoverContentModel::kWidth)};
}

QSize CardsScroll::minimumSizeHint() const
{
    return {PopoverContentModel::kWidth, 0};
}

bool CardsScroll::eventFilter(QObject* watched, QEvent* event)
{
    // A notice came or went, or the card grew: the room asked for changed.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        fitContent();
        updateGeometry();
    }
    return QScrollArea::eventFilter(watched, event);
}

void CardsScroll::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    fitContent();
    m_edges->setGeometry(viewport()->geometry());
    m_edges->raise();
}

void CardsScroll::fitContent()
{
    // Exactly as high as the cards are at the width they get; a scroll area would size them by their minimum.
    const int width = viewport()->width();
    widget()->resize(width, widget()->heightForWidth(width));
    // Clear of the fades too, which a message at either end of the cards then does not get.
    if (m_kept && m_kept->isVisibleTo(widget()))
        ensureWidgetVisible(m_kept, 0, kFadeDepth);
}

} // namespace vantrel
