#pragma once

#include "agent/views/animation.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace vantrel {

// The onboarding window's page switcher: the pairing screen while a link runs, else a fresh welcome
// carousel. Starting to link slides the carousel out to the left while the pairing screen slides in from
// the right; the end of linking reverses this.
class OnboardingView : public QWidget
{
    Q_OBJECT

public:
    using ContentFactory = std::function<QWidget*()>;

    OnboardingView(bool isLinking, ContentFactory makePairing, ContentFactory makeCarousel, QWidget* parent = nullptr);

    bool isLinking() const { return m_linking; }
    void setLinking(bool linking);
    // The screen shown, or arriving.
    QWidget* content() const;

    // As low as the screens shown can be at `width`, their flexible space given up: the least height the
    // window's scroll area gives the view, which it scrolls when its viewport is lower.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    // The screens shown changed, or what they hold: their lowest height may have changed.
    void screensChanged();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeSlide(bool linking);
    void place();

    ContentFactory m_makePairing;
    ContentFactory m_makeCarousel;
    bool m_linking;
    QPointer<QWidget> m_current;
    QPointer<QWidget> m_leaving;
    AnimatedValue m_transition {1};
};

} // namespace vantrel
