#pragma once

#include "agent/views/linking/card_surface.h"
#include "agent/views/linking/link_success_card_model.h"

#include <QPointer>

#include <qcorotask.h>

#include <functional>
#include <memory>

class QVBoxLayout;

namespace vantrel {

class ButtonLabel;
class NoticeBanner;
class NumberedSteps;
class StyledButton;
class TextBlock;

// The card that follows a completed link: what remains to be done before protection is on, the clicks in
// the system settings while the extension awaits approval, why turning on failed, and the buttons that fit.
// It keeps one state of its own, whether a turn-on request it started is still running.
class LinkSuccessCard : public CardSurface
{
    Q_OBJECT

public:
    struct Actions
    {
        // Ends when the request does, whatever its outcome.
        std::function<QCoro::Task<>()> turnOnProtection;
        std::function<void()> notNow;
        std::function<void()> openSystemSettings;
    };

    explicit LinkSuccessCard(Actions actions, QWidget* parent = nullptr);
    ~LinkSuccessCard() override;

    void setInputs(const LinkSuccessCardInputs& inputs);
    // Shown in place of the buttons while a link conflict is pending; the card takes ownership.
    void setConflictNotice(QWidget* notice);

    const LinkSuccessCardModel& model() const { return m_model; }
    bool isEnabling() const { return m_enabling; }

    // Starts the turn-on request unless one is running. Returns at once; the request is not cancelled when
    // the card goes away.
    void turnOnProtection();

private:
    static QCoro::Task<> awaitTurnOn(
        LinkSuccessCard* card, std::shared_ptr<const bool> alive, std::function<QCoro::Task<>()> request);

    void setEnabling(bool enabling);
    void refresh();
    void trigger(LinkSuccessAction action);
    void showButton(StyledButton* button, const std::optional<LinkSuccessButton>& wanted,
        std::unique_ptr<ButtonLabel> (*label)(const QString&));

    Actions m_actions;
    // False from the start of the card's destruction on; a request that ends later leaves the card alone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    LinkSuccessCardInputs m_inputs;
    bool m_enabling = false;
    LinkSuccessCardModel m_model;

    QVBoxLayout* m_stack;
    TextBlock* m_title;
    TextBlock* m_detail;
    QPointer<NumberedSteps> m_steps;
    TextBlock* m_stepsNote;
    NoticeBanner* m_vpnBanner;
    TextBlock* m_error;
    QPointer<QWidget> m_conflictNotice;
    StyledButton* m_primary;
    StyledButton* m_secondary;
    TextBlock* m_countdown;
};

} // namespace vantrel
