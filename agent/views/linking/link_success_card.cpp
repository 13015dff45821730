/*
 * Shows the set-up card and runs its turn-on request. New inputs and changes of m_enabling both
 * end in refresh, which recomputes the whole model, fades what differs from the previous one and
 * updates the widgets. The two buttons have no fixed meaning: a click looks up the action in the
 * current model, and trigger passes it on. The request runs in a coroutine that may outlast the
 * card, so that coroutine holds its own copy of the callback and a share of the m_alive flag.
 */
#include "agent/views/linking/link_success_card.h"

#include "agent/session/platform_texts.h"
#include "agent/views/linking/numbered_steps.h"
#include "agent/views/linking/text_block.h"
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/button_styles.h"
#include "agent/views/popover/notice_banner.h"
#include "agent/views/popover/symbols.h"
#include "agent/views/transitions.h"
#include "agent/views/view_environment.h"

#include <QCoreApplication>
#include <QPainter>
#include <QVBoxLayout>

namespace vantrel {

namespace {

constexpr int kSpacing = 14;
constexpr int kBadgeSide = 64;
constexpr double kBadgeSymbolSize = 30;

// The seal on its faint `Success` circle.
class SuccessBadge final : public QWidget
{
public:
    explicit SuccessBadge(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(kBadgeSide, kBadgeSide);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(brandColor(BrandColor::Success, 0.12));
        painter.drawEllipse(QRectF(rect()));
        const double side = symbolSide(kBadgeSymbolSize);
        const QPointF centre = QRectF(rect()).center();
        paintSymbol(painter, QStringLiteral("checkmark.seal.fill"),
            QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), brandColor(BrandColor::Success));
    }
};

QFont titleFont()
{
    QFont font = systemFont(17, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    return font;
}

} // namespace

LinkSuccessCard::LinkSuccessCard(Actions actions, QWidget* parent)
    : CardSurface(BrandColor::Success, 0.3, parent)
    , m_actions(std::move(actions))
    , m_stack(new QVBoxLayout(this))
    , m_title(new TextBlock({titleFont(), BrandColor::Ink}, {}, this))
    , m_detail(new TextBlock({systemFont(14), BrandColor::InkMuted, 1, Qt::AlignHCenter, 2}, {}, this))
    , m_stepsNote(new TextBlock({systemFont(13), BrandColor::InkMuted},
          QCoreApplication::translate("LinkSuccessCard", "Protection turns on as soon as you allow it."), this))
    , m_vpnBanner(
          new NoticeBanner(QStringLiteral("VPN is required"), platformText(PlatformText::vpnRequiredMessage), this))
    , m_error(new TextBlock({systemFont(13), BrandColor::Danger}, {}, this))
    , m_primary(new StyledButton(std::make_unique<PressableButtonStyle>(), primaryButtonLabel({}), this))
    , m_secondary(new StyledButton(std::make_unique<PressableButtonStyle>(), secondaryButtonLabel({}), this))
    , m_countdown(new TextBlock({systemFont(12), BrandColor::InkMuted}, {}, this))
{
    m_stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    m_stack->setSpacing(kSpacing);
    auto* badge = new SuccessBadge(this);
    m_stack->addWidget(badge, 0, Qt::AlignHCenter);
    // This is the order from top to bottom. The steps and the conflict notice are inserted later,
    // at the positions of m_stepsNote and m_primary, so these two must stay in the stack.
    for (QWidget* part : std::initializer_list<QWidget*> {
             m_title, m_detail, m_stepsNote, m_vpnBanner, m_error, m_primary, m_secondary, m_countdown}) {
        m_stack->addWidget(part);
    }
    // Relies on showButton hiding a button for which the model holds no action, as reading the
    // empty optional would be undefined.
    connect(m_primary, &QAbstractButton::clicked, this, [this] { trigger(m_model.primary->action); });
    connect(m_secondary, &QAbstractButton::clicked, this, [this] { trigger(m_model.secondary->action); });
    refresh();
}

// The body runs before the members and child widgets are destroyed. The flag itself lives on for
// as long as a running request shares it.
LinkSuccessCard::~LinkSuccessCard()
{
    *m_alive = false;
}

void LinkSuccessCard::setInputs(const LinkSuccessCardInputs& inputs)
{
    m_inputs = inputs;
    refresh();
}

// `notice` must not be null, nor be the widget already set, because the earlier notice is deleted
// first. The new one lands just above the primary button, and refresh then sets its visibility
// from the model.
void LinkSuccessCard::setConflictNotice(QWidget* notice)
{
    delete m_conflictNotice;
    m_conflictNotice = notice;
    notice->setParent(this);
    m_stack->insertWidget(m_stack->indexOf(m_primary), notice);
    refresh();
}

void LinkSuccessCard::turnOnProtection()
{
    if (m_enabling)
        return;
    // The flag goes up before the request starts. A request that ended at once would otherwise be
    // marked as running after it had finished, and the button would stay disabled.
    setEnabling(true);
    awaitTurnOn(this, m_alive, m_actions.turnOnProtection);
}

// Static and with parameters by value, so that the coroutine frame owns what it needs once
// turnOnProtection has returned. After the wait, `card` may dangle, and nothing may touch it
// before *alive has been read.
QCoro::Task<> LinkSuccessCard::awaitTurnOn(
    LinkSuccessCard* card, std::shared_ptr<const bool> alive, std::function<QCoro::Task<>()> request)
{
    co_await request();
    // The card may have gone while the request ran; the request's outcome shows in the session.
    if (*alive)
        card->setEnabling(false);
}

void LinkSuccessCard::setEnabling(bool enabling)
{
    m_enabling = enabling;
    refresh();
}

void LinkSuccessCard::trigger(LinkSuccessAction action)
{
    switch (action) {
    case LinkSuccessAction::openSystemSettings:
        m_actions.openSystemSettings();
        break;
    case LinkSuccessAction::turnOnProtection:
        turnOnProtection();
        break;
    // Also reached from "Done", to which the model gives the same action.
    case LinkSuccessAction::notNow:
        m_actions.notNow();
        break;
    }
}

void LinkSuccessCard::refresh()
{
    // The old model is kept for the comparisons below, which decide on fades and on rebuilding the
    // steps.
    const LinkSuccessCardModel previous = std::exchange(m_model, linkSuccessCardModel(m_inputs, m_enabling));
    const AnimationCurve stepChange = AnimationCurve::easeInOut(0.25);
    // Title and detail fade as a pair, even when only one of them changed.
    if (m_model.title != previous.title || m_model.detail != previous.detail) {
        fadeIn(m_title, stepChange);
        fadeIn(m_detail, stepChange);
    }
    if (m_model.showsVpnRequiredBanner && !previous.showsVpnRequiredBanner)
        fadeIn(m_vpnBanner, stepChange);
    if (m_model.errorText && m_model.errorText != previous.errorText)
        fadeIn(m_error, stepChange);
    m_title->setText(m_model.title);
    m_detail->setText(m_model.detail);

    // The list is rebuilt only when the steps differ, so other refreshes leave it in place.
    // Deleting it clears the QPointer, so when the steps become empty m_steps is null and a later
    // delete does nothing.
    if (m_model.steps != previous.steps) {
        delete m_steps;
        if (!m_model.steps.isEmpty()) {
            m_steps = new NumberedSteps(m_model.steps, this);
            fadeIn(m_steps, stepChange);
            m_stack->insertWidget(m_stack->indexOf(m_stepsNote), m_steps);
            m_steps->show();
        }
    }
    m_stepsNote->setVisible(!m_model.steps.isEmpty());

    m_vpnBanner->setVisible(m_model.showsVpnRequiredBanner);
    m_error->setText(m_model.errorText.value_or(QString()));
    m_error->setVisible(m_model.errorText.has_value());

    // Null when no notice was set, and also when the notice was deleted elsewhere.
    if (m_conflictNotice)
        m_conflictNotice->setVisible(m_model.showsConflictNotice);
    showButton(m_primary, m_model.primary, primaryButtonLabel);
    showButton(m_secondary, m_model.secondary, secondaryButtonLabel);
    m_countdown->setText(m_model.countdown.value_or(QString()));
    m_countdown->setVisible(m_model.countdown.has_value());
}

// Takes the accessible name as the record of the title on show and builds a new label only when
// the wanted title differs, for example when "Turn on protection" becomes "Turning on…". Without a
// wanted button it returns early, leaving the old label on the hidden widget.
void LinkSuccessCard::showButton(StyledButton* button, const std::optional<LinkSuccessButton>& wanted,
    std::unique_ptr<ButtonLabel> (*label)(const QString&))
{
    button->setVisible(wanted.has_value());
    if (!wanted)
        return;
    if (button->accessibleName() != wanted->title)
        button->setLabel(label(wanted->title));
    button->setEnabled(wanted->enabled);
}

} // namespace vantrel
