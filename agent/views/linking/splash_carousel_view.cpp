/*
 * Joins the page state, the pager, the dots, the buttons and the backdrop into one screen. Input
 * ends up in `turn`, which applies a change to `m_paging`, compares the page before and after, and
 * moves the other widgets only if it differs. The pager both causes and follows changes: it
 * reports drags and scrolls, and is told to scroll when the change came from elsewhere. Layout is
 * done by hand in `resizeEvent`, and `heightForWidth` has to add up the same pieces.
 */
#include "agent/views/linking/splash_carousel_view.h"

#include "agent/session/platform_texts.h"
#include "agent/views/linking/blackhole_mockup.h"
#include "agent/views/linking/fading_button.h"
#include "agent/views/linking/page_dots.h"
#include "agent/views/linking/pro_control_mockup.h"
#include "agent/views/linking/splash_backdrop.h"
#include "agent/views/linking/splash_page.h"
#include "agent/views/linking/splash_pager.h"
#include "agent/views/linking/suite_mockup.h"
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/brand_wordmark.h"
#include "agent/views/popover/button_styles.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/shapes.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>

#include <array>

namespace vantrel {

namespace {

constexpr double kStageHeight = 280;
constexpr int kFooterBottom = 24;
constexpr int kFooterSpacing = 18;
constexpr int kContinueSide = 24;
constexpr int kTopBarSide = 20;
constexpr int kTopBarTop = 16;
constexpr int kTopBarSpacing = 8;
constexpr double kWordmarkTitle = 17;
constexpr double kWordmarkMark = 26;
constexpr double kWordmarkSpacing = 6;

// The stage is a builder rather than a widget, because the table outlives any one carousel while
// an illustration belongs to the page that shows it.
struct WelcomePage
{
    QString eyebrow;
    QString title;
    QString subtitle;
    SplashPage::StageBuilder stage;
};

// Shown verbatim, in every language.
const std::array<WelcomePage, 3>& welcomePages()
{
    // Filled on the first call and kept for the life of the program, so the platform texts are
    // looked up once.
    static const std::array<WelcomePage, 3> pages {{
        {QStringLiteral("The Vantrel suite"), QStringLiteral("Block AI on every device"),
            platformText(PlatformText::suiteText), [] { return new SuiteMockup; }},
        {platformText(PlatformText::onThisComputer), QStringLiteral("AI apps and sites simply won’t load"),
            QStringLiteral("Vantrel adds an on-device filter that stops known AI destinations — ChatGPT, Gemini, "
                           "Claude, Copilot, and dozens more — in most websites and apps, before they connect. "
                           "Everything else works normally, and Vantrel never sees what you browse."),
            [] { return new BlackholeMockup; }},
        {QStringLiteral("Vantrel Pro"), QStringLiteral("Pro puts you in control"),
            platformText(PlatformText::proControlText), [] { return new ProControlMockup; }},
    }};
    return pages;
}

// "Skip": semibold text on a `Surface` capsule outlined in `Border`.
class SkipLabel final : public ButtonLabel
{
public:
    explicit SkipLabel(QString title)
        : m_title(std::move(title))
    { }

    QSizeF idealSize() const override
    {
        const QFontMetricsF metrics(font());
        return {metrics.horizontalAdvance(m_title) + 2 * kSide, metrics.height() + 2 * kTop};
    }

    void paint(QPainter& painter, const QRectF& rect) const override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(continuousRoundedRect(rect, rect.height() / 2), brandColor(BrandColor::Surface, 0.9));
        const QRectF edge = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(brandColor(BrandColor::Border), 1));
        painter.drawPath(continuousRoundedRect(edge, edge.height() / 2));
        painter.setFont(font());
        painter.setPen(brandColor(BrandColor::Ink));
        painter.drawText(rect, Qt::AlignCenter, m_title);
    }

    // The same capsule as the painted fill, which leaves the corners of the rectangle outside the
    // hit area.
    QPainterPath hitShape(const QRectF& rect) const override { return continuousRoundedRect(rect, rect.height() / 2); }

    QString accessibleText() const override { return m_title; }

private:
    static constexpr double kSide = 12;
    static constexpr double kTop = 6;

    static QFont font() { return systemFont(13, QFont::DemiBold); }

    QString m_title;
};

} // namespace

SplashCarouselView::SplashCarouselView(std::function<bool()> takeLinkWallRequest, QWidget* linkWall, QWidget* parent)
    : QWidget(parent)
    , m_takeLinkWallRequest(std::move(takeLinkWallRequest))
    , m_backdrop(new SplashBackdrop(0, this))
{
    // Without a focus policy that accepts the keyboard, the `setFocus` in `showEvent` would have
    // no effect and the arrows would not arrive.
    setFocusPolicy(Qt::StrongFocus);

    QList<QWidget*> pages;
    for (const WelcomePage& page : welcomePages())
        pages.append(new SplashPage(page.eyebrow, page.title, page.subtitle, page.stage, kStageHeight));
    // The link wall has to come last: with three pages before it, it gets index 3, which is
    // `kLinkWallPage`.
    pages.append(linkWall);
    m_pager = new SplashPager(pages, this);
    // The pager reports the raw pointer distance and gets back the damped one, so the resistance
    // at the ends is decided in the paging alone.
    connect(m_pager, &SplashPager::dragChanged, this,
        [this](double translation) { m_pager->setDragOffset(m_paging.dragOffset(translation)); });
    connect(m_pager, &SplashPager::dragEnded, this, &SplashCarouselView::dragEnded);
    // The pager has already set its target when it sends this, so `turn` updates the rest without
    // scrolling it again.
    connect(m_pager, &SplashPager::scrolledTo, this, [this](int page) { turn([this, page] { m_paging.show(page); }); });

    m_dots = new PageDots(SplashCarouselPaging::kPageCount, 0, this);
    connect(m_dots, &PageDots::pageClicked, this, [this](int page) { turn([this, page] { m_paging.show(page); }); });

    m_continue = new FadingButton(std::make_unique<PressableButtonStyle>(), primaryButtonLabel(tr("Continue")), this);
    connect(m_continue, &QAbstractButton::clicked, this, [this] { turn([this] { m_paging.advance(); }); });

    m_wordmark = AppResetTapModifier::apply(new BrandWordmark(kWordmarkTitle, kWordmarkMark, kWordmarkSpacing, this));

    m_skip
        = new FadingButton(std::make_unique<PlainPointerButtonStyle>(), std::make_unique<SkipLabel>(tr("Skip")), this);
    connect(m_skip, &QAbstractButton::clicked, this, [this] { turn([this] { m_paging.skipToLinkWall(); }); });

    // A click leaves the focus with the carousel, so the arrows keep turning pages: a focused button
    // would take them to move the focus instead.
    for (QAbstractButton* button : findChildren<QAbstractButton*>())
        button->setFocusPolicy(Qt::TabFocus);
}

// `change` is run at once, so callers may capture locals by reference and read results right after
// the call.
void SplashCarouselView::turn(const std::function<void()>& change, bool animated)
{
    const int before = m_paging.page();
    change();
    const int page = m_paging.page();
    // Reached when a step was clamped at an end, a drag was too short or a key did not turn the
    // page.
    if (page == before)
        return;
    const bool beforeLinkWall = page < SplashCarouselPaging::kLinkWallPage;
    m_dots->setPage(page, animated);
    m_backdrop->setPage(page, animated);
    if (animated) {
        m_continue->setShown(beforeLinkWall, AnimationCurve::easeInOut(0.25));
        m_skip->setShown(beforeLinkWall, AnimationCurve::easeInOut(0.2));
    } else {
        m_continue->setShown(beforeLinkWall);
        m_skip->setShown(beforeLinkWall);
    }
    // `scrolledPage` is where the pager is heading, not where it is, so a scroll already on its
    // way to this page is not restarted.
    if (m_pager->scrolledPage() != page)
        m_pager->scrollTo(page, animated);
}

void SplashCarouselView::dragEnded(double translation, double predictedEndTranslation)
{
    // A drag too short to turn leaves the page as it was and makes `turn` return early, which is
    // why the scroll below cannot be left to it.
    turn([&] { m_paging.endDrag(translation, predictedEndTranslation, m_pager->width()); });
    // The drag left the pages between two of them; they spring onto the current one either way.
    m_pager->scrollTo(m_paging.page(), true);
}

void SplashCarouselView::keyPressEvent(QKeyEvent* event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // For other keys the answer is set inside the callback. It is separate from whether the page
    // changed: Right on the last page is still accepted, and so is Return.
    bool handled = isReturn;
    turn([&] {
        if (isReturn)
            m_paging.advance();
        else
            handled = m_paging.handleKey(event->key());
    });
    if (handled)
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void SplashCarouselView::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored; they neither use up the request nor move the page.
    if (!event->spontaneous()) {
        // Asking clears the request, so it is asked exactly once per showing and the answer is
        // kept.
        const bool requested = m_takeLinkWallRequest();
        turn([&] { m_paging.openLinkWallIfRequested(requested); }, false);
        setFocus();
    }
    QWidget::showEvent(event);
}

int SplashCarouselView::heightForWidth(int width) const
{
    // The same stack as in `resizeEvent`: a pager of 500, dots of 8 and a button of 44 need 500 +
    // 18 + 8 + 44 + 24 = 594.
    return m_pager->heightForWidth(width) + kFooterSpacing + m_dots->sizeHint().height()
        + m_continue->sizeHint().height() + kFooterBottom;
}

void SplashCarouselView::resizeEvent(QResizeEvent*)
{
    const int w = width();
    const int h = height();
    m_backdrop->setGeometry(rect());

    const int continueHeight = m_continue->sizeHint().height();
    // Placed from the bottom up, so the pager takes what is left. At height 600 with a button of
    // 44 and dots of 8, the button starts at 532, the dots at 506, and the pager is 506 high.
    const int continueTop = h - kFooterBottom - continueHeight;
    m_continue->setGeometry(kContinueSide, continueTop, w - 2 * kContinueSide, continueHeight);

    const int dotsHeight = m_dots->sizeHint().height();
    const int dotsTop = continueTop - kFooterSpacing - dotsHeight;
    m_dots->setGeometry(0, dotsTop, w, dotsHeight);
    // The pager reaches to the very top, beneath the wordmark and "Skip", which were created after
    // it and so lie above it.
    m_pager->setGeometry(0, 0, w, dotsTop);

    const QSize skip = m_skip->sizeHint();
    const QSize mark = m_wordmark->sizeHint();
    const int barHeight = std::max(skip.height(), mark.height());
    m_skip->setGeometry(
        w - kTopBarSide - skip.width(), kTopBarTop + (barHeight - skip.height()) / 2, skip.width(), skip.height());
    // When space is short the wordmark gives way, not "Skip": at width 320 with a "Skip" of 60, at
    // most 320 - 40 - 8 - 60 = 212 is left for it.
    const int markWidth = std::min(mark.width(), w - 2 * kTopBarSide - kTopBarSpacing - skip.width());
    m_wordmark->setGeometry(
        kTopBarSide, kTopBarTop + (barHeight - mark.height()) / 2, std::max(0, markWidth), mark.height());
}

} // namespace vantrel
