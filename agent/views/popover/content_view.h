#pragma once

#include "agent/views/animation.h"
#include "agent/views/popover/popover_content.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QBoxLayout;

namespace vantrel {

class CardsScroll;
class NoticeBanner;
class Reveal;

// The views the popover places. Each one keeps itself current with what it shows; the popover only
// decides where and while what they are on screen.
struct PopoverChildren
{
    using Make = std::function<std::unique_ptr<QWidget>()>;

    Make linkConflictNotice;
    Make protectionCard;
    Make requestsSection;
    // The access-request form; it calls `close` when it is done.
    std::function<std::unique_ptr<QWidget>(std::function<void()> close)> requestForm;
    Make managedSetupProgress;
    Make managedEnrollmentNotice;
};

// The popover's content: the linked overview or the request form in its place, the managed set-up
// progress, or the card that leads to the onboarding window. The request form slides and fades in from the
// trailing edge while the overview leaves to the leading edge, and the other way round when it closes.
class ContentView : public QWidget
{
    Q_OBJECT

public:
    static inline const QString kRequestAccessTitle = QStringLiteral("Request AI access");
    static inline const QString kFinishSetupTitle = QStringLiteral("Finish setting up Vantrel");
    static inline const QString kContinueSetupTitle = QStringLiteral("Continue setup");

    explicit ContentView(PopoverChildren children, PopoverInputs inputs = {}, QWidget* parent = nullptr);
    ~ContentView() override;

    void setInputs(PopoverInputs inputs);
    const PopoverContentModel& model() const { return m_model; }

    // "Request AI access" and the form's own close.
    void showRequestForm();
    void closeRequestForm();
    // The page on screen (the incoming one while the form slides).
    QWidget* currentPage() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    // "Continue setup": the onboarding window is to come forward.
    void continueSetupRequested();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void apply();
    void setShowRequest(bool show);
    void slideFrame();
    void takeFocusFromForm();
    void relayout();

    QWidget* overviewPage();
    QWidget* managedSetupPage();
    QWidget* finishSetupPage();
    QWidget* pageFor(PopoverLayout layout);
    void updateBanner(QBoxLayout* layout, int index, QPointer<NoticeBanner>& banner);
    void keepNewestMessageInView(const PopoverContentModel& previous);

    PopoverChildren m_children;
    PopoverInputs m_inputs;
    bool m_showRequest = false;
    PopoverContentModel m_model;

    QPointer<QWidget> m_overview;
    QPointer<Reveal> m_linkConflict;
    QPointer<Reveal> m_overviewBanner;
    QPointer<CardsScroll> m_cards;
    QPointer<QWidget> m_form;
    QPointer<QWidget> m_managedSetup;
    QPointer<QWidget> m_finishSetup;
    QPointer<QBoxLayout> m_finishSetupStack;
    QPointer<NoticeBanner> m_finishSetupBanner;
    // 0 shows the overview, 1 the request form.
    AnimatedValue m_slide {0};
};

} // namespace vantrel
