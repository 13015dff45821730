#pragma once

#include "agent/views/linking/onboarding_view.h"
#include "agent/views/linking/onboarding_window_state.h"

#include <QWidget>

namespace vantrel {

// The window that leads an unlinked computer from the welcome pages through pairing. It has a fixed
// size, cannot be maximised and can be dragged by its background. While it is on screen the agent has a
// task-switcher entry; it closes itself once the agent no longer needs it.
class OnboardingWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize kContentSize {440, 760};

    OnboardingWindow(OnboardingWindowInputs inputs, OnboardingView::ContentFactory makePairing,
        OnboardingView::ContentFactory makeCarousel, QWidget* parent = nullptr);
    ~OnboardingWindow() override;

    const OnboardingWindowInputs& inputs() const { return m_inputs; }
    // Follows a change of the session's values; the same values again change nothing.
    void setInputs(const OnboardingWindowInputs& inputs);
    OnboardingView* view() const { return m_view; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void handleAppear();
    void handleDisappear();

    OnboardingWindowInputs m_inputs;
    OnboardingView* m_view;
    bool m_onScreen = false;
};

} // namespace vantrel
