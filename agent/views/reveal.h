#pragma once

#include "agent/views/animation.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace vantrel {

// A slot for a view that comes and goes. Shown, the slot grows to the view's height while the view fades
// in, and with `Entry::fromTopEdge` the view moves down from the slot's top edge as it grows; hidden, the
// same in reverse. Hidden, the slot takes no room, its layout spacing included. The growth stands still
// under reduced motion; the fade runs either way. Changes of the shown view's own height pass at once.
class Reveal : public QWidget
{
public:
    enum class Entry { fade, fromTopEdge };

    Reveal(Entry entry, const AnimationCurve& curve, QWidget* parent = nullptr);

    // The view shown from now on, in place of the one before; the slot owns it.
    void setView(std::unique_ptr<QWidget> view);
    QWidget* view() const { return m_view; }

    void setShown(bool shown, bool animated = true);
    bool isShown() const { return m_extent.target() == 1; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void frame();
    void placeView();
    int fullHeight(int width) const;

    Entry m_entry;
    AnimationCurve m_curve;
    QPointer<QWidget> m_view;
    AnimatedValue m_extent {0};
    AnimatedValue m_opacity {0};
};

} // namespace vantrel
