#pragma once

#include <QPointer>
#include <QScrollArea>

namespace vantrel {

class ScrollCue;
class ScrollEdges;

// The notices and the protection card above the request list: as high as they are while there is room, and
// scrolling in less, so that the request list always keeps its header and tabs. Scrolled, the cards fade
// out at the edge where more lies beyond and a slim bar shows in the right margin. A message given to
// `keepInView` is scrolled into view, and kept there while the cards change, until the user scrolls.
class CardsScroll final : public QScrollArea
{
public:
    explicit CardsScroll(QWidget* content);

    void keepInView(QWidget* message);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitContent();

    ScrollEdges* m_edges;
    ScrollCue* m_cue;
    QPointer<QWidget> m_kept;
};

} // namespace vantrel
