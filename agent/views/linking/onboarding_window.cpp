#include "agent/views/linking/onboarding_window.h"

#include "agent/views/app_scenes.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/popover_placement.h"
#include "agent/views/scroll_cue.h"
#include "agent/views/view_environment.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace vantrel {

namespace {

void dismissOnboarding()
{
    AppScenes::shared().dismissWindow(AppScenes::kOnboardingWindow);
}

} // namespace

QRect OnboardingWindow::availableArea(const QWidget& window)
{
    // Before it is shown, the window opens where the user is: on the screen with the pointer.
    QScreen* screen = window.isVisible() ? window.screen() : QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

OnboardingWindow::OnboardingWindow(OnboardingWindowInputs inputs, OnboardingView::ContentFactory makePairing,
    OnboardingView::ContentFactory makeCarousel, QWidget* parent, ScreenArea area)
    : QWidget(parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint
            | Qt::WindowCloseButtonHint)
    , m_inputs(inputs)
    , m_area(std::move(area))
    , m_scroll(new QScrollArea(this))
    , m_view(new OnboardingView(inputs.isLinking, std::move(makePairing), std::move(makeCarousel)))
{
    setWindowTitle(tr("Vantrel AI Blocker"));
    // Scrolled only on a screen too low for the screens' own room: the view keeps the viewport's height down
    // to its minimum and grows past the viewport below that.
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setWidget(m_view);
    m_view->setAutoFillBackground(false);
    // The scroll area takes in a new lowest height of the view only when asked to lay out again.
    connect(m_view, &OnboardingView::screensChanged, m_scroll,
        [scroll = m_scroll] { QCoreApplication::postEvent(scroll, new QEvent(QEvent::LayoutRequest)); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    // The slim bar of the popover's areas, in the screens' own side margin.
    new ScrollCue(*m_scroll, *this, -kCueInset, kCueInset);
    fitToScreen();
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, qOverload<>(&QWidget::update));
}

OnboardingWindow::~OnboardingWindow()
{
    if (m_onScreen)
        handleDisappear();
}

void OnboardingWindow::setInputs(const OnboardingWindowInputs& inputs)
{
    if (inputs == m_inputs)
        return;
    m_inputs = inputs;
    m_view->setLinking(inputs.isLinking);
    if (m_onScreen && shouldDismissOnboarding(m_inputs))
        dismissOnboarding();
}

void OnboardingWindow::fitToScreen()
{
    const QRect area = m_area(*this);
    if (area.isEmpty())
        return;
    // The frame is known once the window manager framed the window; until then it counts as none.
    const QRect outer = frameGeometry();
    const QSize frame = outer.size() - size();
    const QSize wanted(kContentSize.width(), std::min(kContentSize.height(), area.height() - frame.height()));
    if (minimumSize() != wanted || maximumSize() != wanted)
        setFixedSize(wanted);
    // Shown inside another widget (the gallery), it is placed by its parent.
    if (!isWindow())
        return;

    QRect placed(outer.topLeft(), wanted + frame);
    if (!m_placed)
        placed.moveCenter(area.center());
    m_placed = true;
    placed = keptWithin(placed, area);
    if (placed.topLeft() != outer.topLeft())
        move(placed.topLeft());
}

// A window moved to another screen, or a panel that comes or goes, changes the room the window has.
void OnboardingWindow::followScreen()
{
    disconnect(m_screenArea);
    if (QScreen* screen = this->screen())
        m_screenArea = connect(screen, &QScreen::availableGeometryChanged, this, &OnboardingWindow::fitToScreen);
    fitToScreen();
}

bool OnboardingWindow::event(QEvent* event)
{
    switch (event->type()) {
    // The window manager framed the window: the frame's room is known now. Moves by the user are theirs.
    case QEvent::Move:
        if (isVisible() && frameGeometry().size() - size() != m_frame) {
            m_frame = frameGeometry().size() - size();
            fitToScreen();
        }
        break;
    case QEvent::ScreenChangeInternal:
        followScreen();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void OnboardingWindow::handleAppear()
{
    m_onScreen = true;
    if (shouldDismissOnboarding(m_inputs)) {
        // Closing a window while it is being shown leaves the platform window half made; close it next.
        QMetaObject::invokeMethod(this, &dismissOnboarding, Qt::QueuedConnection);
        return;
    }
    AppScenes::shared().setDockVisible(true);
}

void OnboardingWindow::handleDisappear()
{
    m_onScreen = false;
    AppScenes::shared().setDockVisible(false);
}

void OnboardingWindow::showEvent(QShowEvent* event)
{
    // Spontaneous shows and hides come from the desktop (restoring, minimising); they change nothing here.
    if (!event->spontaneous() && !m_onScreen) {
        followScreen();
        handleAppear();
    }
    QWidget::showEvent(event);
}

void OnboardingWindow::hideEvent(QHideEvent* event)
{
    if (!event->spontaneous() && m_onScreen)
        handleDisappear();
    QWidget::hideEvent(event);
}

void OnboardingWindow::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), brandColor(BrandColor::Canvas));
}

} // namespace vantrel
