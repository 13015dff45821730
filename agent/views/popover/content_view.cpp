#include "agent/views/popover/content_view.h"

#include "agent/session/platform_texts.h"
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/brand_label.h"
#include "agent/views/popover/brand_wordmark.h"
#include "agent/views/popover/button_styles.h"
#include "agent/views/popover/cards_scroll.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/notice_banner.h"
#include "agent/views/popover/popover_more_menu.h"
#include "agent/views/reveal.h"
#include "agent/views/transitions.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QPainter>

#include <cmath>

namespace vantrel {

namespace {

// The notices above the protection card enter from their top edge and leave the same way.
const AnimationCurve kSectionsChange = AnimationCurve::easeInOut(0.25);

// A banner without title for a status message, entering and leaving with its slot; a new message takes the
// place of the one shown, and the last one stays while its slot closes.
void showBanner(Reveal& slot, const std::optional<QString>& message, bool animated)
{
    if (message)
        slot.setView(std::make_unique<NoticeBanner>(std::nullopt, *message));
    slot.setShown(message.has_value(), animated);
}

// Gives its view the height the cards above leave over, down to the view's minimum (the request list's
// header and tabs): the cards keep their full height and the list, which scrolls, gives way. A layout would
// take the view's height for the width as a floor and squeeze the cards to grant it.
class FillSlot : public QWidget
{
public:
    explicit FillSlot(std::unique_ptr<QWidget> view)
        : m_view(view.release())
    {
        m_view->setParent(this);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    }

    // The list gives way first: it asks for no more than its minimum and takes what is left.
    QSize sizeHint() const override { return m_view->minimumSizeHint(); }
    QSize minimumSizeHint() const override { return m_view->minimumSizeHint(); }

protected:
    void resizeEvent(QResizeEvent*) override { m_view->setGeometry(rect()); }

    bool event(QEvent* event) override
    {
        // The view's minimum changed with what it shows.
        if (event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QWidget::event(event);
    }

private:
    QWidget* m_view;
};

QFont finishSetupTitleFont()
{
    QFont font = systemFont(20, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    return font;
}

// Two points between the lines of the text.
QString spacedLines(const QString& text)
{
    return QStringLiteral("<div style=\"-qt-line-height-type: line-distance; line-height: 2px;\">%1</div>")
        .arg(text.toHtmlEscaped());
}

std::unique_ptr<StyledButton> primaryButton(const QString& title)
{
    return std::make_unique<StyledButton>(std::make_unique<PressableButtonStyle>(), primaryButtonLabel(title));
}

QWidget* wordmark(double title, double mark, double spacing)
{
    return AppResetTapModifier::apply(new BrandWordmark(title, mark, spacing));
}

// The not-linked layouts carry the more-actions menu in their top trailing corner, over the content.
QWidget* pageWithMoreMenu(QBoxLayout* content, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* grid = new QGridLayout(page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addLayout(content, 0, 0);
    auto* corner = new QVBoxLayout;
    corner->setContentsMargins(0, 16, 16, 0);
    corner->addWidget(new PopoverMoreMenu);
    grid->addLayout(corner, 0, 0, Qt::AlignTop | Qt::AlignRight);
    return page;
}

} // namespace

ContentView::ContentView(PopoverChildren children, PopoverInputs inputs, QWidget* parent)
    : QWidget(parent)
    , m_children(std::move(children))
    , m_inputs(std::move(inputs))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&m_slide, &AnimatedValue::frame, this, &ContentView::slideFrame);
    connect(&ViewEnvironment::current(), &ViewEnvironment::changed, this, qOverload<>(&QWidget::update));
    apply();
}

ContentView::~ContentView() = default;

void ContentView::setInputs(PopoverInputs inputs)
{
    const bool unlinked = m_inputs.isLinked && !inputs.isLinked;
    m_inputs = std::move(inputs);
    if (unlinked) {
        // A computer linked again starts on the overview.
        m_showRequest = false;
        m_slide.setValue(0);
    }
    apply();
}

void ContentView::showRequestForm()
{
    setShowRequest(true);
}

void ContentView::closeRequestForm()
{
    setShowRequest(false);
}

void ContentView::setShowRequest(bool show)
{
    if (m_showRequest == show || (show && !m_inputs.isLinked))
        return;
    m_showRequest = show;
    if (show && !m_form && m_children.requestForm) {
        const QPointer<ContentView> self(this);
        m_form = m_children
                     .requestForm([self] {
                         if (self)
                             self->closeRequestForm();
                     })
                     .release();
        m_form->setParent(this);
    }
    if (!show)
        takeFocusFromForm();
    apply();
    m_slide.animateTo(show ? 1 : 0, AnimationCurve::spring(0.38, 0.92));
}

void ContentView::slideFrame()
{
    if (!m_slide.isAnimating() && m_slide.target() == 0 && m_form) {
        // Deleted later: the close may come from inside the form.
        takeFocusFromForm();
        m_form->hide();
        m_form->deleteLater();
        m_form = nullptr;
    }
    relayout();
}

void ContentView::takeFocusFromForm()
{
    // Keys stop going to a form on its way out, Escape then reaches the popover, and the form is never
    // torn down while one of its fields holds the focus.
    if (m_form && m_form->isAncestorOf(focusWidget()))
        setFocus();
}

void ContentView::apply()
{
    const PopoverContentModel previous = m_model;
    m_model = popoverContentModel(m_inputs, m_showRequest);
    pageFor(m_model.layout);
    if (m_linkConflict)
        m_linkConflict->setShown(m_model.showsLinkConflict);
    if (previous.banner != m_model.banner) {
        if (m_overviewBanner)
            showBanner(*m_overviewBanner, m_model.banner, true);
        if (m_finishSetupStack)
            updateBanner(m_finishSetupStack, 1, m_finishSetupBanner);
    }
    keepNewestMessageInView(previous);
    updateGeometry();
    relayout();
}

void ContentView::updateBanner(QBoxLayout* layout, int index, QPointer<NoticeBanner>& banner)
{
    delete banner;
    if (m_model.banner) {
        banner = new NoticeBanner(std::nullopt, *m_model.banner);
        layout->insertWidget(index, banner);
    }
    // The enclosing layouts keep their measures until told, and the page's height is read right away.
    for (QObject* item = layout; auto* enclosing = qobject_cast<QLayout*>(item); item = item->parent())
        enclosing->invalidate();
}

void ContentView::keepNewestMessageInView(const PopoverContentModel& previous)
{
    // The status message is the popover's latest word; the conflict notice is newer only when it just came.
    if (!m_cards)
        return;
    if (m_model.banner && m_model.banner != previous.banner)
        m_cards->keepInView(m_overviewBanner);
    else if (m_model.showsLinkConflict && !previous.showsLinkConflict)
        m_cards->keepInView(m_linkConflict);
}

QWidget* ContentView::pageFor(PopoverLayout layout)
{
    switch (layout) {
    case PopoverLayout::requestForm:
        overviewPage(); // the form slides back to it
        return m_form;
    case PopoverLayout::overview:
        return overviewPage();
    case PopoverLayout::managedSetup:
        return managedSetupPage();
    case PopoverLayout::finishSetup:
        return finishSetupPage();
    }
    return nullptr;
}

QWidget* ContentView::currentPage() const
{
    switch (m_model.layout) {
    case PopoverLayout::requestForm:
        return m_form;
    case PopoverLayout::overview:
        return m_overview;
    case PopoverLayout::managedSetup:
        return m_managedSetup;
    case PopoverLayout::finishSetup:
        return m_finishSetup;
    }
    return nullptr;
}

QWidget* ContentView::overviewPage()
{
    if (m_overview)
        return m_overview;
    m_overview = new QWidget(this);
    auto* column = new QVBoxLayout(m_overview);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 20, 20, 0);
    header->setSpacing(8);
    header->addWidget(wordmark(20, 26, 6));
    header->addStretch(1);
    header->addWidget(new PopoverMoreMenu);
    column->addLayout(header);

    // The header's lower padding and the spacing above the request list lie inside the scrolling part, so the
    // cards' shadows have room.
    auto* cardsColumn = new QWidget;
    auto* cards = new QVBoxLayout(cardsColumn);
    cards->setContentsMargins(20, 12 + 4, 20, 12);
    cards->setSpacing(12);
    m_linkConflict = new Reveal(Reveal::Entry::fromTopEdge, kSectionsChange);
    m_linkConflict->setView(m_children.linkConflictNotice());
    m_linkConflict->setShown(m_model.showsLinkConflict, false);
    cards->addWidget(m_linkConflict);
    cards->addWidget(m_children.protectionCard().release());
    m_overviewBanner = new Reveal(Reveal::Entry::fromTopEdge, kSectionsChange);
    showBanner(*m_overviewBanner, m_model.banner, false);
    cards->addWidget(m_overviewBanner);
    m_cards = new CardsScroll(cardsColumn);
    column->addWidget(m_cards);
    // A new overview's messages are all new to the user.
    keepNewestMessageInView(PopoverContentModel {});

    auto* list = new QVBoxLayout;
    list->setContentsMargins(20, 0, 20, 12);
    list->addWidget(new FillSlot(m_children.requestsSection()));
    column->addLayout(list, 1);

    auto* footer = new QVBoxLayout;
    footer->setContentsMargins(20, 0, 20, 16);
    auto button = primaryButton(kRequestAccessTitle);
    connect(button.get(), &QAbstractButton::clicked, this, &ContentView::showRequestForm);
    footer->addWidget(button.release());
    column->addLayout(footer);
    return m_overview;
}

QWidget* ContentView::managedSetupPage()
{
    if (m_managedSetup)
        return m_managedSetup;
    auto* content = new QVBoxLayout;
    content->setContentsMargins(28, 36, 28, 32);
    content->setSpacing(0);
    content->addWidget(wordmark(26, 40, 8), 0, Qt::AlignHCenter);
    content->addSpacing(28);
    content->addWidget(m_children.managedSetupProgress().release());
    m_managedSetup = pageWithMoreMenu(content, this);
    return m_managedSetup;
}

QWidget* ContentView::finishSetupPage()
{
    if (m_finishSetup)
        return m_finishSetup;
    auto* content = new QVBoxLayout;
    content->setContentsMargins(28, 36, 28, 28);
    content->setSpacing(0);
    content->addWidget(wordmark(26, 40, 8), 0, Qt::AlignHCenter);
    content->addSpacing(28);

    auto* stack = new QVBoxLayout;
    stack->setSpacing(20);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(8);
    auto* title = new BrandLabel(finishSetupTitleFont(), BrandColor::Ink, true);
    title->setText(kFinishSetupTitle);
    auto* text = new BrandLabel(systemFont(13), BrandColor::InkMuted, true);
    text->setStyledHtml(spacedLines(platformText(PlatformText::finishSetupText)));
    for (auto* label : {title, text}) {
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        texts->addWidget(label);
    }
    stack->addLayout(texts);
    stack->addWidget(m_children.managedEnrollmentNotice().release());
    auto* action = new QVBoxLayout;
    action->setContentsMargins(0, 4, 0, 0);
    auto button = primaryButton(kContinueSetupTitle);
    connect(button.get(), &QAbstractButton::clicked, this, &ContentView::continueSetupRequested);
    action->addWidget(button.release());
    stack->addLayout(action);
    content->addLayout(stack);
    m_finishSetupStack = stack;
    updateBanner(stack, 1, m_finishSetupBanner);

    m_finishSetup = pageWithMoreMenu(content, this);
    return m_finishSetup;
}

QSize ContentView::sizeHint() const
{
    if (m_model.fixedHeight)
        return {PopoverContentModel::kWidth, *m_model.fixedHeight};
    const QWidget* page = currentPage();
    if (!page)
        return {PopoverContentModel::kWidth, 0};
    const int height = page->heightForWidth(PopoverContentModel::kWidth);
    return {PopoverContentModel::kWidth, height >= 0 ? height : page->sizeHint().height()};
}

bool ContentView::event(QEvent* event)
{
    // A page's content changed its height.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        relayout();
    }
    return QWidget::event(event);
}

void ContentView::resizeEvent(QResizeEvent*)
{
    relayout();
}

void ContentView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), brandColor(BrandColor::Canvas));
}

void ContentView::relayout()
{
    const double slide = m_slide.value();
    const bool linked = m_model.fixedHeight.has_value();
    // `shown` is how far the page is in: it moves in from its side and fades in with it.
    const auto place = [this](QWidget* page, bool visible, double offset, double shown) {
        if (!page)
            return;
        if (visible)
            page->setGeometry(int(std::lround(offset * width())), 0, width(), height());
        page->setVisible(visible);
        setOpacity(page, shown);
    };
    place(m_overview, linked && slide < 1, -slide, 1 - slide);
    place(m_form, linked && slide > 0, 1 - slide, slide);
    place(m_managedSetup, m_model.layout == PopoverLayout::managedSetup, 0, 1);
    place(m_finishSetup, m_model.layout == PopoverLayout::finishSetup, 0, 1);
}

} // namespace vantrel
