#pragma once

#include "agent/views/animation.h"
#include "agent/views/popover/design_tokens.h"

#include <QWidget>

namespace vantrel {

// The indeterminate spinner of a busy control: twelve spokes whose brightness runs round once a second
// while it is on screen. Under instant animations (the gallery's frames) it stands on its first phase.
class ActivityIndicator : public QWidget
{
    Q_OBJECT

public:
    enum class Size { small, regular };

    ActivityIndicator(Size size, BrandColor color, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int m_side;
    BrandColor m_color;
    FrameTimer m_frames;
};

} // namespace vantrel
