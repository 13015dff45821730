#pragma once

#include <QPointer>
#include <QScrollBar>

class QAbstractScrollArea;

namespace vantrel {

// The popover's scroll areas show no bars of the platform. A cue stands in for an area's vertical bar: a slim
// bar that shows while the area holds more than it shows, so that what is scrolled away is never hidden
// without a sign, and that scrolls the area when dragged or clicked. It runs along the area's trailing edge,
// its middle `offset` points from that edge (negative over the area, positive beside it), `inset` points short
// of the area's top and bottom, inside `host`: the area itself or a widget around it that has the room, such
// as the content's own margin or a card's padding.
class ScrollCue final : public QScrollBar
{
    Q_OBJECT

public:
    static constexpr int kWidth = 4;

    ScrollCue(QAbstractScrollArea& area, QWidget& host, int offset, int inset);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void place();
    void applyStyle();

    QPointer<QAbstractScrollArea> m_area;
    int m_offset;
    int m_inset;
};

} // namespace vantrel
