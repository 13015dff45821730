#pragma once

#include "agent/views/animation.h"

#include <QWidget>

namespace vantrel {

// A `Brand` dot whose halo swells and fades endlessly while the agent waits; still with reduced motion.
class PulsingDot : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSide = 14;

    explicit PulsingDot(QWidget* parent = nullptr);

    struct Halo
    {
        double scale = 0;
        double opacity = 0;
    };
    // The halo as it stands now.
    Halo halo() const;

    QSize sizeHint() const override { return {kSide, kSide}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    PhaseAnimator m_swell;
};

} // namespace vantrel
