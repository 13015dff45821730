#pragma once

#include "agent/views/linking/onboarding_view.h"
#include "agent/views/linking/onboarding_window_state.h"

#include <QWidget>

#include <functional>

class QScrollArea;

namespace vantrel {

// The window that leads an unlinked computer from the welcome pages through pairing. It is 440 × 760 where
// the screen has the room and otherwise as high as the screen's free area, frame included: the screens give
// up their flexible space first and scroll below that, so that every button stays within reach. Its size
// follows the screen it is on; it cannot be maximised. While it is on screen the agent has a task-switcher
// entry; it closes itself once the agent no longer needs it.
class OnboardingWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize kContentSize {440, 760};
    // How far the scroll bar runs from the window's right edge and from its top and bottom.
    static constexpr int kCueInset = 8;

    // The free area of the screen the window is on (panels left out), and the room its frame takes.
    using ScreenArea = std::function<QRect(const QWidget& window)>;
    static QRect availableArea(const QWidget& window);

    OnboardingWindow(OnboardingWindowInputs inputs, OnboardingView::ContentFactory makePairing,
        OnboardingView::ContentFactory makeCarousel, QWidget* parent = nullptr, ScreenArea area = availableArea);
    ~OnboardingWindow() override;

    const OnboardingWindowInputs& inputs() const { return m_inputs; }
    // Follows a change of the session's values; the same values again change nothing.
    void setInputs(const OnboardingWindowInputs& inputs);
    OnboardingView* view() const { return m_view; }
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void handleAppear();
    void handleDisappear();
    // Sizes the window for its screen and keeps it, frame and all, within the screen's free area.
    void fitToScreen();
    void followScreen();

    OnboardingWindowInputs m_inputs;
    ScreenArea m_area;
    QScrollArea* m_scroll;
    OnboardingView* m_view;
    bool m_onScreen = false;
    // Placed in the middle of its screen once; kept within it from then on.
    bool m_placed = false;
    // The room the window manager's frame takes, as last seen.
    QSize m_frame;
    QMetaObject::Connection m_screenArea;
};

} // namespace vantrel
