#pragma once

#include "agent/views/animation.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <functional>

namespace vantrel {

// A painted stage that loops through its phases while it is on screen, each change timed by the curve of
// the phase it enters. With reduced motion it stands still on its still phase. The drawing is a function
// of the animator's sample alone, so any moment can be painted again.
class IllustrationView : public QWidget
{
    Q_OBJECT

public:
    struct Script
    {
        int phaseCount = 1;
        int stillPhase = 0;
        std::function<AnimationCurve(int phase)> curveFor;
        // The space the stage takes; `paint` draws the stage centred in it and may reach past it.
        QSizeF size;
        std::function<void(QPainter&, const QRectF& stage, PhaseAnimator::Sample)> paint;
    };

    explicit IllustrationView(Script script, QWidget* parent = nullptr);
    // The last illustration to go takes the shared shadow cache with it: once the computer is linked the
    // onboarding window is closed for good.
    ~IllustrationView() override;

    PhaseAnimator::Sample sample() const { return m_animator.sample(); }
    // Whether the process will be woken for a next frame.
    bool isTicking() const { return m_animator.isTicking(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void environmentChanged();

    QSizeF m_size;
    std::function<void(QPainter&, const QRectF&, PhaseAnimator::Sample)> m_paint;
    PhaseAnimator m_animator;
    bool m_standsStill;
    // The stage as last drawn, so that a repaint from below (the backdrop moving) or a still stretch of the
    // loop costs a copy instead of drawing every shape again.
    QImage m_frame;
    PhaseAnimator::Sample m_frameSample;
};

} // namespace vantrel
