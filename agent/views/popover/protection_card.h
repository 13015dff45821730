#pragma once

#include "agent/views/animation.h"
#include "agent/views/popover/protection_card_model.h"

#include <QWidget>

class QAbstractButton;
class QBoxLayout;

namespace vantrel {

class AppSession;
class BrandLabel;
class ProtectionStatusGlyph;
class StatusCapsule;
class StyledButton;

// The popover's card that says whether AI services are blocked on this computer and offers the one step
// that moves protection forward: retry the catalog, turn protection on, open the setup help, or, once
// blocking is on, a short statistics row. It draws a model; `bindProtectionCard` feeds it from the session.
// A change of the model grows or shrinks the card to its new height while the parts that changed fade in.
class ProtectionCard : public QWidget
{
    Q_OBJECT

public:
    explicit ProtectionCard(QWidget* parent = nullptr);
    explicit ProtectionCard(const ProtectionCardModel& model, QWidget* parent = nullptr);

    const ProtectionCardModel& model() const { return m_model; }
    void setModel(const ProtectionCardModel& model);

    // The button of the action area; null while the area shows no button.
    QAbstractButton* actionButton() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void retryRequested();
    void enableRequested();
    void openSettingsRequested();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void followContentHeight(bool animated);
    void fadeInChange(QWidget* part);
    void applyHeadline();
    void applyBanner(const ProtectionCardModel& previous);
    void applyActionArea(const ProtectionCardModel& previous);
    void clearActionArea();

    ProtectionCardModel m_model;
    // The card's parts, laid out at their full height; the card shows as much of them as its own height.
    QWidget* m_content;
    AnimatedValue m_height {0};
    StatusCapsule* m_pill;
    ProtectionStatusGlyph* m_glyph;
    BrandLabel* m_title;
    BrandLabel* m_detail;
    QBoxLayout* m_column;
    QWidget* m_banner = nullptr;
    QWidget* m_actionArea = nullptr;
    StyledButton* m_button = nullptr;
};

// Keeps the card in step with the session and its tunnel manager and runs the card's actions on them. A
// running enable or retry outlives the card and never touches it once it is gone. The session outlives the
// card.
void bindProtectionCard(ProtectionCard& card, AppSession& session);

} // namespace vantrel
