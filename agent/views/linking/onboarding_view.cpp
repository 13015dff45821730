#include "agent/views/linking/onboarding_view.h"

#include "agent/views/lowest_height.h"
#include "agent/views/popover/design_tokens.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace vantrel {

namespace {

// One screen of the switcher. It fades by laying `Canvas` over the screen: the slides never overlap and
// the window behind them is `Canvas`, so this looks like an opacity fade without putting the screens' own
// shadow effects inside another graphics effect, which Qt cannot draw.
class Slide final : public QWidget
{
public:
    Slide(QWidget* content, QWidget* parent)
        : QWidget(parent)
        , m_content(content)
        , m_veil(new Veil(this))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
    }

    QWidget* content() const { return m_content; }

    void setOpacity(double opacity)
    {
        m_veil->setAmount(std::clamp(1 - opacity, 0.0, 1.0));
        m_veil->setGeometry(rect());
        m_veil->raise();
    }

private:
    class Veil final : public QWidget
    {
    public:
        explicit Veil(QWidget* parent)
            : QWidget(parent)
        {
            setAttribute(Qt::WA_TransparentForMouseEvents);
            hide();
        }

        void setAmount(double amount)
        {
            m_amount = amount;
            setVisible(amount > 0);
            update();
        }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter(this).fillRect(rect(), brandColor(BrandColor::Canvas, m_amount));
        }

    private:
        double m_amount = 0;
    };

    QWidget* m_content;
    Veil* m_veil;
};

Slide* slide(const QPointer<QWidget>& widget)
{
    return static_cast<Slide*>(widget.data());
}

// Later, not at once: the screen may be the one whose button started the change.
void discard(QPointer<QWidget>& slide)
{
    if (!slide)
        return;
    slide->hide();
    slide->deleteLater();
    slide = nullptr;
}

} // namespace

OnboardingView::OnboardingView(bool isLinking, ContentFactory makePairing, ContentFactory makeCarousel, QWidget* parent)
    : QWidget(parent)
    , m_makePairing(std::move(makePairing))
    , m_makeCarousel(std::move(makeCarousel))
    , m_linking(isLinking)
    , m_current(makeSlide(isLinking))
{
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(&m_transition, &AnimatedValue::frame, this, &OnboardingView::place);
}

QWidget* OnboardingView::makeSlide(bool linking)
{
    return new Slide(linking ? m_makePairing() : m_makeCarousel(), this);
}

QWidget* OnboardingView::content() const
{
    return slide(m_current)->content();
}

int OnboardingView::heightForWidth(int width) const
{
    int height = 0;
    for (const QPointer<QWidget>& shown : {m_current, m_leaving}) {
        if (shown)
            height = std::max(height, lowestHeightForWidth(*slide(shown)->content(), width));
    }
    return height;
}

void OnboardingView::setLinking(bool linking)
{
    if (linking == m_linking)
        return;
    m_linking = linking;
    discard(m_leaving); // a reversal in mid-slide drops the screen that was already on its way out
    m_leaving = m_current;
    m_current = makeSlide(linking);
    m_current->show();
    emit screensChanged();
    m_transition.setValue(0);
    m_transition.animateTo(1, AnimationCurve::spring(0.45, 0.92));
}

void OnboardingView::place()
{
    const double progress = m_transition.value();
    // The pairing screen comes from and goes to the trailing edge, the carousel the leading one.
    const double side = m_linking ? 1 : -1;
    m_current->setGeometry(QRect(QPoint(int(side * (1 - progress) * width()), 0), size()));
    slide(m_current)->setOpacity(progress);
    if (!m_leaving)
        return;
    if (!m_transition.isAnimating()) {
        if (m_leaving) {
            discard(m_leaving);
            emit screensChanged();
        }
        return;
    }
    m_leaving->setGeometry(QRect(QPoint(int(-side * progress * width()), 0), size()));
    slide(m_leaving)->setOpacity(1 - progress);
}

bool OnboardingView::event(QEvent* event)
{
    // A screen's layout changed (an error line came, a card grew).
    if (event->type() == QEvent::LayoutRequest)
        emit screensChanged();
    return QWidget::event(event);
}

void OnboardingView::resizeEvent(QResizeEvent*)
{
    place();
}

} // namespace vantrel
