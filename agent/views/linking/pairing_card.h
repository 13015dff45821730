#pragma once

#include "agent/views/linking/card_surface.h"
#include "agent/views/linking/link_pro_model.h"

class QLabel;
class QStackedLayout;
class QVBoxLayout;

namespace vantrel {

class PulsingDot;
class StyledButton;
class TextBlock;

// The card that leads through pairing: the page to open, the code to enter there and whether the agent
// still waits for approval.
class PairingCard : public CardSurface
{
    Q_OBJECT

public:
    explicit PairingCard(QWidget* parent = nullptr);

    void setModel(const LinkProModel& model);

    QLabel* codeLabel() const { return m_code; }
    StyledButton* linkButton() const { return m_link; }

signals:
    void linkPageClicked();

private:
    void applyCodeColour();

    QVBoxLayout* m_linkSlot;
    StyledButton* m_link = nullptr;
    QStackedLayout* m_codeSlot;
    QLabel* m_code;
    QWidget* m_gettingCode;
    TextBlock* m_placeholder;
    QWidget* m_waiting;
    QString m_linkText;
};

} // namespace vantrel
