#pragma once

#include "agent/views/animation.h"

#include <QWidget>

#include <chrono>
#include <optional>

namespace vantrel {

// An open brand-coloured arc around the protection glyph that turns once every 2.4 s while protection
// starts. It starts still and turns from the moment it is first shown; with reduced motion it stands still.
class SpinningRing : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kTurn {2400};

    explicit SpinningRing(double diameter, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // The current rotation in degrees.
    double angle() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool turns() const;

    double m_diameter;
    // When the ring came on screen; none until then.
    std::optional<std::chrono::milliseconds> m_turnedAt;
    FrameTimer m_frames {this};
};

} // namespace vantrel
