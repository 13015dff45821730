#include "agent/views/linking/onboarding_window.h"

#include "agent/views/app_scenes.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/view_environment.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace vantrel {

namespace {

void dismissOnboarding()
{
    AppScenes::shared().dismissWindow(AppScenes::kOnboardingWindow);
}

} // namespace

OnboardingWindow::OnboardingWindow(OnboardingWindowInputs inputs, OnboardingView::ContentFactory makePairing,
    OnboardingView::ContentFactory makeCarousel, QWidget* parent)
    : QWidget(parent,
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint
            | Qt::WindowCloseButtonHint)
    , m_inputs(inputs)
    , m_view(new OnboardingView(inputs.isLinking, std::move(makePairing), std::move(makeCarousel), this))
{
    setWindowTitle(tr("Vantrel AI Blocker"));
    setFixedSize(kContentSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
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
    if (!event->spontaneous() && !m_onScreen)
        handleAppear();
    QWidget::showEvent(event);
}

void OnboardingWindow::hideEvent(QHideEvent* event)
{
    if (!event->spontaneous() && m_onScreen)
        handleDisappear();
    QWidget::hideEvent(event);
}

void OnboardingWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && windowHandle() && windowHandle()->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void OnboardingWindow::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), brandColor(BrandColor::Canvas));
}

} // namespace vantrel
