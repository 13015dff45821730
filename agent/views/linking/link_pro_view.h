#pragma once

#include "agent/views/linking/link_pro_model.h"

#include <QWidget>

#include <functional>

namespace vantrel {

class LinkSuccessCard;
class PairingCard;
class StyledButton;
class TextBlock;

// The pairing screen of the onboarding window while a link runs: the page and the code to enter there,
// the failure with a retry, and once the computer is linked the protection set-up card in place of the
// pairing card.
class LinkProView : public QWidget
{
    Q_OBJECT

public:
    struct Actions
    {
        std::function<void()> retry;
        std::function<void()> cancel;
        std::function<void(const QUrl& page)> openLinkPage;
    };

    // Takes ownership of `setupCard`, shown once linked.
    LinkProView(Actions actions, LinkSuccessCard* setupCard, QWidget* parent = nullptr);

    void setInputs(const LinkProInputs& inputs);
    const LinkProModel& model() const { return m_model; }

    PairingCard* pairingCard() const { return m_pairingCard; }
    LinkSuccessCard* setupCard() const { return m_setupCard; }

private:
    Actions m_actions;
    LinkProModel m_model;

    TextBlock* m_heading;
    TextBlock* m_subtitle;
    QWidget* m_cardSlot;
    PairingCard* m_pairingCard;
    LinkSuccessCard* m_setupCard;
    TextBlock* m_error;
    QWidget* m_buttons;
    StyledButton* m_tryAgain;
};

} // namespace vantrel
