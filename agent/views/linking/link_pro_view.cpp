/*
 * Lays out the pairing screen once and then drives it from models. setInputs builds a fresh model,
 * compares it with the one it replaces to choose which parts fade, and then writes texts and
 * visibility. The pairing card and the set-up card share one slot, and the model's showsSetupCard
 * decides which of the two is visible. Clicks leave through the callbacks in Actions, which are
 * called without a check, so the three must be set.
 */
#include "agent/views/linking/link_pro_view.h"

#include "agent/views/linking/card_surface.h"
#include "agent/views/linking/link_success_card.h"
#include "agent/views/linking/pairing_card.h"
#include "agent/views/linking/text_block.h"
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/brand_wordmark.h"
#include "agent/views/popover/button_styles.h"
#include "agent/views/shadow_room.h"
#include "agent/views/transitions.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vantrel {

namespace {

constexpr int kSideMargin = 24;
// The header reaches this far into the side margins.
constexpr int kHeaderOverhang = 4;

QFont headingFont()
{
    QFont font = systemFont(28, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.4);
    return font;
}

} // namespace

// Members are initialised in the order the header declares them, and m_buttons has to stay ahead
// of m_tryAgain there because it is passed on as that button's parent.
LinkProView::LinkProView(Actions actions, LinkSuccessCard* setupCard, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
    , m_heading(new TextBlock({headingFont(), BrandColor::Ink}, {}, this))
    , m_subtitle(new TextBlock({systemFont(15), BrandColor::InkMuted, 1, Qt::AlignHCenter, 2}, {}, this))
    , m_cardSlot(new QWidget(this))
    , m_pairingCard(new PairingCard(this))
    , m_setupCard(setupCard)
    , m_error(new TextBlock({systemFont(13), BrandColor::Danger}, {}, this))
    , m_buttons(new QWidget(this))
    , m_tryAgain(new StyledButton(
          std::make_unique<PressableButtonStyle>(), primaryButtonLabel(QStringLiteral("Try again")), m_buttons))
{
    auto* screen = new QVBoxLayout(this);
    // The side margin here is 24 - 4 = 20, which the header uses in full. The body adds the 4 back
    // through its own margins and so starts 24 from the edge.
    screen->setContentsMargins(kSideMargin - kHeaderOverhang, 16, kSideMargin - kHeaderOverhang, 20);
    screen->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->addWidget(AppResetTapModifier::apply(new BrandWordmark(17, 26, 6, this)), 0, Qt::AlignVCenter);
    header->addStretch();
    screen->addLayout(header);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(kHeaderOverhang, 0, kHeaderOverhang, 0);
    body->setSpacing(0);
    screen->addLayout(body, 1);

    body->addSpacing(12);
    // Shares the spare height with the stretch after the error line, so the content floats between
    // the header and the buttons.
    body->addStretch();
    body->addWidget(m_heading);
    m_subtitle->setContentsMargins(8, 8, 8, 0);
    body->addWidget(m_subtitle);
    body->addSpacing(28);
    // The cards draw their own shadows, so the slot around them is what fades; it reaches into the side
    // margins and the space below, where the shadows fall.
    auto* cards = new QVBoxLayout(m_cardSlot);
    // Both cards move under the slot, so a fade of the slot covers whichever card is visible.
    m_pairingCard->setParent(m_cardSlot);
    m_setupCard->setParent(m_cardSlot);
    cards->addWidget(m_pairingCard);
    cards->addWidget(m_setupCard);
    addWithShadowRoom(*body, m_cardSlot, CardSurface::shadowRoom());
    m_error->setContentsMargins(0, 16, 0, 0);
    body->addWidget(m_error);
    body->addSpacing(16);
    body->addStretch();

    auto* buttons = new QVBoxLayout(m_buttons);
    buttons->setSpacing(10);
    auto* cancel = new StyledButton(
        std::make_unique<PressableButtonStyle>(), secondaryButtonLabel(QStringLiteral("Cancel")), m_buttons);
    buttons->addWidget(m_tryAgain);
    buttons->addWidget(cancel);
    addWithShadowRoom(*body, m_buttons, primaryButtonShadowRoom());

    connect(m_tryAgain, &QAbstractButton::clicked, this, [this] { m_actions.retry(); });
    connect(cancel, &QAbstractButton::clicked, this, [this] { m_actions.cancel(); });
    // The page is read from m_model at the time of the click, so it follows the latest inputs.
    connect(m_pairingCard, &PairingCard::linkPageClicked, this, [this] { m_actions.openLinkPage(m_model.linkPage); });
    // Default inputs give the unlinked screen without a code: Cancel is shown and Try again is
    // hidden. showsSetupCard is false before and after, so nothing fades.
    setInputs({});
}

void LinkProView::setInputs(const LinkProInputs& inputs)
{
    const LinkProModel previous = std::exchange(m_model, linkProModel(inputs));
    // Fades only when the cards swap, in either direction; a new code or error leaves these parts
    // still.
    if (m_model.showsSetupCard != previous.showsSetupCard) {
        const AnimationCurve linking = AnimationCurve::spring(0.4, 0.9);
        for (QWidget* part : std::initializer_list<QWidget*> {m_heading, m_subtitle, m_cardSlot})
            fadeIn(part, linking);
    }
    // A new or reworded error fades in, while the same text set again does not replay the fade.
    if (m_model.errorLine && m_model.errorLine != previous.errorLine)
        fadeIn(m_error, AnimationCurve::easeInOut(0.2));
    m_heading->setText(m_model.heading);
    m_subtitle->setText(m_model.subtitle);
    m_pairingCard->setModel(m_model);
    m_pairingCard->setVisible(!m_model.showsSetupCard);
    m_setupCard->setVisible(m_model.showsSetupCard);
    m_error->setText(m_model.errorLine.value_or(QString()));
    m_error->setVisible(m_model.errorLine.has_value());
    m_tryAgain->setVisible(m_model.showsTryAgain);
    // Cancel is never hidden by itself: it goes with its container, which is why m_buttons follows
    // showsCancel.
    m_buttons->setVisible(m_model.showsCancel);
}

} // namespace vantrel
