/*
 * Checks the tray popover from its pure layout choice up to real windows: which page ContentView
 * shows, how pages and notices move, where the popover and its menu open, and how the uninstalling
 * copy starts. The ContentView tests build the view from child factories, drive it through its
 * inputs and its request form, then read visibility and geometry. Timed tests advance a
 * VirtualClock by hand and spin the event loop until a frame has caught up with it. Clock,
 * appearance and animation settings sit in the one ViewEnvironment shared by the tests, so a
 * setting left behind would reach later ones.
 */
#include "agent/session/platform_texts.h"
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/brand_menu.h"
#include "agent/views/popover/cards_scroll.h"
#include "agent/views/popover/content_view.h"
#include "agent/views/popover/design_tokens.h"
#include "agent/views/popover/link_conflict_notice.h"
#include "agent/views/popover/notice_banner.h"
#include "agent/views/popover/popover_more_menu.h"
#include "agent/views/popover/popover_placement.h"
#include "agent/views/popover/popover_window.h"
#include "agent/views/popover/protection_card.h"
#include "agent/views/popover/request_access_view.h"
#include "agent/views/popover/requests_section.h"
#include "agent/views/scroll_cue.h"
#include "agent/views/popover/segmented_picker.h"
#include "agent/views/popover/uninstall_relaunch.h"
#include "agent/views/popover/vendor_logo_cache.h"
#include "agent/views/view_environment.h"
#include "core/kit/clock.h"
#include "platform/logging/logger.h"
#include "platform/user_units/fake_user_service_manager.h"
#include "tests/support/run_task.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Animations read the virtual clock on their next frame; this only guards against a hung test.
constexpr int kFrameCeilingMs = 20'000;

TEST(PopoverContentModel, ChoosesTheLayoutAndWhatItShows)
{
    const QString message = platformText(PlatformText::unlinked);
    struct Case
    {
        const char* name;
        PopoverInputs inputs;
        bool showRequest;
        PopoverContentModel model;
    };
    // Going by the rows, the inputs are linked, enrolled by a profile, link conflict and status
    // message. Linked wins over enrolled, as the second row shows. The form request counts only
    // when linked: the last row asks for it and still gets finishSetup. The two set-up layouts
    // have no fixed height, and managedSetup also drops the message.
    const Case cases[] = {
        {"linked overview with its notices", {true, false, true, message}, false,
            {PopoverLayout::overview, 660, true, message}},
        {"linked overview without notices", {true, true, false, std::nullopt}, false,
            {PopoverLayout::overview, 660, false, std::nullopt}},
        {"the form replaces the overview and its notices", {true, false, true, message}, true,
            {PopoverLayout::requestForm, 660, false, std::nullopt}},
        {"a profile enrolls the computer", {false, true, true, message}, false,
            {PopoverLayout::managedSetup, std::nullopt, false, std::nullopt}},
        {"not linked: finish setting up, with the message", {false, false, true, message}, true,
            {PopoverLayout::finishSetup, std::nullopt, false, message}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(popoverContentModel(c.inputs, c.showRequest), c.model);
    }
}

// Makes animations instant for each test, so that a change of inputs can be checked at once. Tests
// that need to catch a movement halfway turn this off again and bring their own clock.
class ContentViewTest : public ::testing::Test
{
protected:
    ContentViewTest() { ViewEnvironment::current().setInstantAnimations(true); }
    ~ContentViewTest() override { ViewEnvironment::current().setInstantAnimations(false); }

    // Stands in for the real child views with plain named widgets, which shows() finds by name.
    // Each factory counts its calls in `made`, so a test can tell a child that was kept from one
    // built again. The factories hold `this`, so the fixture has to outlive their use.
    PopoverChildren children()
    {
        const auto make = [this](const char* name) {
            return [this, name] {
                ++made[name];
                auto widget = std::make_unique<QWidget>();
                widget->setObjectName(QString::fromUtf8(name));
                // The conflict animation test relies on this height: its slot is fully open at 40.
                widget->setMinimumHeight(40);
                return widget;
            };
        };
        return {make("conflict"), make("card"), make("requests"),
            [this](std::function<void()>) {
                ++made["form"];
                auto form = std::make_unique<QWidget>();
                form->setObjectName(QStringLiteral("form"));
                return form;
            },
            make("progress"), make("notice")};
    }

    // Visibility is asked relative to the view, so the answer holds even for a view that was never
    // shown on screen. A child that has not been made, or is already deleted, counts as not shown.
    static bool shows(ContentView& view, const char* name)
    {
        auto* child = view.findChild<QWidget*>(QString::fromUtf8(name));
        return child && child->isVisibleTo(&view);
    }

    // Counts visible banners rather than existing ones, since a banner may stay in the widget tree
    // while hidden.
    static qsizetype bannersShown(ContentView& view)
    {
        const auto banners = view.findChildren<NoticeBanner*>();
        return std::count_if(banners.begin(), banners.end(), [&](auto* b) { return b->isVisibleTo(&view); });
    }

    // Calls per child factory, by child name; a name that was never made reads as 0.
    std::map<std::string, int> made;
};

TEST_F(ContentViewTest, TheFormReplacesTheOverviewAndIsMadeAfreshEachTime)
{
    ContentView view(children(), {true, false, false, std::nullopt});
    view.resize(view.sizeHint());
    EXPECT_EQ(view.sizeHint(), QSize(400, 660));
    EXPECT_TRUE(shows(view, "card"));
    EXPECT_FALSE(shows(view, "conflict"));

    view.showRequestForm();
    EXPECT_EQ(view.model().layout, PopoverLayout::requestForm);
    EXPECT_TRUE(shows(view, "form"));
    EXPECT_FALSE(shows(view, "card"));

    view.closeRequestForm();
    // The closed form is deleted through a deferred event, and no event loop runs here to deliver
    // it. Without this line findChild would still return the old form.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("form")), nullptr);
    EXPECT_TRUE(shows(view, "card"));

    view.showRequestForm();
    // The second request builds a new form, so nothing typed into the first can carry over, while
    // the card from the overview is hidden and shown again without being rebuilt.
    EXPECT_EQ(made["form"], 2);
    EXPECT_EQ(made["card"], 1);
}

TEST_F(ContentViewTest, TheFormSlidesAndFadesInFromTheTrailingEdge)
{
    VirtualClock clock;
    ViewEnvironment::current().setClock(&clock);
    ViewEnvironment::current().setInstantAnimations(false);
    {
        // The view lives in an inner block so that it is destroyed before the environment lets go
        // of the clock its animations read.
        ContentView view(children(), {true, false, false, std::nullopt});
        view.resize(view.sizeHint());
        // Taken before the form is asked for, while the current page is still the overview.
        QWidget* overview = view.currentPage();
        view.showRequestForm();
        auto* form = view.findChild<QWidget*>(QStringLiteral("form"));
        clock.advance(std::chrono::milliseconds(100));
        // The next frame places both at the clock's time; until then the form waits hidden.
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->isVisibleTo(&view); }, kFrameCeilingMs));
        EXPECT_TRUE(overview->isVisibleTo(&view));
        EXPECT_GT(form->x(), 0);
        EXPECT_LT(form->x(), 400);
        // Both pages move as one strip, 400 apart: with the form at 300, the overview has to be at
        // -100, leaving neither a gap nor an overlap between them.
        EXPECT_EQ(overview->x(), form->x() - 400);
        ASSERT_NE(qobject_cast<QGraphicsOpacityEffect*>(form->graphicsEffect()), nullptr);

        // Two seconds is far past the end of the slide. Once it is over, the overview is hidden
        // and the form rests at 0 without its opacity effect, which is there only for the fade.
        clock.advance(std::chrono::seconds(2));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !overview->isVisibleTo(&view); }, kFrameCeilingMs));
        EXPECT_EQ(form->x(), 0);
        EXPECT_EQ(form->graphicsEffect(), nullptr);
    }
    ViewEnvironment::current().setClock(nullptr);
}

TEST_F(ContentViewTest, TheOverviewsStatusBannerGrowsInAndShrinksAway)
{
    VirtualClock clock;
    ViewEnvironment::current().setClock(&clock);
    ViewEnvironment::current().setInstantAnimations(false);
    {
        ContentView view(children(), {true, false, false, std::nullopt});
        view.resize(view.sizeHint());
        view.show();
        view.setInputs({true, false, false, QStringLiteral("Couldn’t reach Vantrel’s network extension.")});
        auto* banner = view.findChild<NoticeBanner*>();
        ASSERT_NE(banner, nullptr);
        // The banner's parent is what changes height during the animation. The banner itself can
        // be measured at once, so the final height is known before the growth begins.
        QWidget* slot = banner->parentWidget();
        // The slot has to end at the height the banner's text needs at a width of 360, which is 40
        // less than the popover's 400.
        const int full = banner->heightForWidth(360);

        // Partway in: the slot has opened but is not yet at full height. The clock stands still
        // between advances, so a slow machine cannot run past this state before it is checked.
        clock.advance(std::chrono::milliseconds(125));
        ASSERT_TRUE(QTest::qWaitFor([&] { return slot->height() > 0; }, kFrameCeilingMs));
        EXPECT_LT(slot->height(), full);

        // Now 325 ms in total, by which time the growth must be finished and the fade's effect
        // removed.
        clock.advance(std::chrono::milliseconds(200));
        ASSERT_TRUE(QTest::qWaitFor([&] { return slot->height() == full; }, kFrameCeilingMs));
        EXPECT_EQ(banner->graphicsEffect(), nullptr);

        view.setInputs({true, false, false, std::nullopt});
        // Clearing the message does not hide the banner straight away, as it has to stay visible
        // while it shrinks. The count therefore drops to 0 only after the clock moves on.
        EXPECT_EQ(bannersShown(view), 1); // still on its way out
        clock.advance(std::chrono::milliseconds(300));
        EXPECT_TRUE(QTest::qWaitFor([&] { return bannersShown(view) == 0; }, kFrameCeilingMs));
    }
    ViewEnvironment::current().setClock(nullptr);
}

TEST_F(ContentViewTest, TheConflictNoticeMovesInFromTheTopEdgeFadingAndStandsStillUnderReducedMotion)
{
    VirtualClock clock;
    ViewEnvironment::current().setClock(&clock);
    ViewEnvironment::current().setInstantAnimations(false);
    // The same steps run with and without reduced motion, on a new view each time. The fade is
    // expected in both passes; only the growing and sliding are left out under reduced motion.
    for (const bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion);
        ViewEnvironment::current().setReduceMotion(reduceMotion);
        ContentView view(children(), {true, false, false, std::nullopt});
        view.resize(view.sizeHint());
        view.show();
        auto* notice = view.findChild<QWidget*>(QStringLiteral("conflict"));
        QWidget* slot = notice->parentWidget();
        view.setInputs({true, false, true, std::nullopt});
        clock.advance(std::chrono::milliseconds(125));
        // Waits for the slot and the opacity effect together, as either alone could be seen before
        // the frame that the checks below are about.
        ASSERT_TRUE(test::spinUntil([&] { return slot->height() > 0 && notice->graphicsEffect(); }));
        if (reduceMotion) {
            // Under reduced motion the slot takes its full 40 at once and the notice stays at its
            // top, so the fade is all that is left to see.
            EXPECT_EQ(slot->height(), 40);
            EXPECT_EQ(notice->y(), 0);
        } else {
            EXPECT_LT(slot->height(), 40);
            EXPECT_LT(notice->y(), 0); // still partly above the slot's top edge
        }
        // At 325 ms both passes must end alike: the slot at 40 and no effect on the notice.
        clock.advance(std::chrono::milliseconds(200));
        ASSERT_TRUE(test::spinUntil([&] { return slot->height() == 40 && !notice->graphicsEffect(); }));
    }
    ViewEnvironment::current().setReduceMotion(false);
    ViewEnvironment::current().setClock(nullptr);
}

TEST_F(ContentViewTest, UnlinkingClosesTheFormSoThatALaterLinkStartsOnTheOverview)
{
    ContentView view(children(), {true, false, false, std::nullopt});
    view.showRequestForm();
    // A QPointer turns null when its widget is deleted, so the check after the deferred delete can
    // tell that the form is really gone and not merely hidden.
    QPointer<QWidget> form = view.findChild<QWidget*>(QStringLiteral("form"));
    ASSERT_NE(form, nullptr);
    form->setFocus();
    view.setInputs({false, false, false, std::nullopt});
    EXPECT_EQ(view.model().layout, PopoverLayout::finishSetup);
    // The form goes without the focus, which it must not hold while it is torn down.
    EXPECT_NE(view.focusWidget(), form.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(form, nullptr);
    // The finish-setup page takes its height from its content instead of the fixed 660. The lower
    // bound catches a page that has collapsed.
    EXPECT_LT(view.sizeHint().height(), 660);
    EXPECT_GT(view.sizeHint().height(), 200);
    EXPECT_TRUE(shows(view, "notice"));

    view.setInputs({true, false, false, std::nullopt});
    EXPECT_EQ(view.model().layout, PopoverLayout::overview);
    EXPECT_TRUE(shows(view, "card"));
    // The form cannot be asked for while the computer is not linked.
    view.setInputs({false, true, false, std::nullopt});
    // Asking here must leave the layout alone: the computer is enrolling through a profile, and
    // managedSetup stays in place.
    view.showRequestForm();
    EXPECT_EQ(view.model().layout, PopoverLayout::managedSetup);
    EXPECT_TRUE(shows(view, "progress"));
}

TEST_F(ContentViewTest, ShowsTheConflictAndTheStatusMessageWhileTheSessionHasThem)
{
    const QString message = QStringLiteral("Couldn’t reach Vantrel’s network extension.");
    ContentView view(children(), {true, false, true, message});
    EXPECT_TRUE(shows(view, "conflict"));
    EXPECT_EQ(bannersShown(view), 1);

    view.setInputs({true, false, false, std::nullopt});
    EXPECT_FALSE(shows(view, "conflict"));
    EXPECT_EQ(bannersShown(view), 0);

    // The finish-setup card shows it too, and grows with it.
    view.setInputs({false, false, false, std::nullopt});
    // Measured without the message first, so that the growth is checked against this layout's own
    // height and not against a fixed number that fonts could change.
    const int without = view.sizeHint().height();
    view.setInputs({false, false, false, message});
    EXPECT_EQ(bannersShown(view), 1);
    EXPECT_GT(view.sizeHint().height(), without);
}

// A logo fetch that finds nothing for any URL, so the tests that need a VendorLogoCache do not
// depend on the network.
QCoro::Task<std::optional<QByteArray>> noLogo(QUrl)
{
    co_return std::nullopt;
}

// The notices and the card at their highest (a refused switch of accounts, a refused VPN with its banner
// and button) over an empty request list; `section` is the list, once made.
PopoverChildren crowdedChildren(PopoverChildren children, VendorLogoCache& logos, QPointer<RequestsSection>& section)
{
    // The fonts come first because the factories below build text whose wrapped height depends on
    // them, and the crowded tests are about height.
    registerBrandFonts();
    children.linkConflictNotice = [] {
        return std::make_unique<LinkConflictNotice>(
            linkConflictNoticeModel(QStringLiteral("An administrator must approve switching accounts."), false));
    };
    children.protectionCard = [] {
        ProtectionCardInputs inputs;
        inputs.catalogLoadState = CatalogLoadState::ready;
        inputs.vendorCount = 3;
        inputs.vpnPermissionDenied = true;
        return std::make_unique<ProtectionCard>(protectionCardModel(inputs));
    };
    // The list is built only when the view calls this, so `logos` and `section` are held by
    // reference and must outlive the view. The tests declare both before it for that reason.
    children.requestsSection = [&logos, &section] {
        RequestsSectionInputs inputs;
        inputs.ready = true;
        auto list = std::make_unique<RequestsSection>(
            requestsSectionModel(inputs), RequestsSectionActions {}, nullptr, &logos);
        // Ownership passes to the caller with the returned pointer; `section` only watches the
        // list and turns null if it is deleted.
        section = list.get();
        return list;
    };
    return children;
}

// A rectangle of `widget` in the viewport of the cards' scroll area.
QRect inCardsView(const QWidget& view, const QWidget& widget)
{
    // mapTo needs the viewport to be an ancestor of the widget, so this works only for widgets
    // among the scrolled cards. The result includes the current scroll position: a rectangle
    // inside the viewport's own is wholly in sight.
    const QWidget* viewport = view.findChild<CardsScroll*>()->viewport();
    return {widget.mapTo(viewport, QPoint(0, 0)), widget.size()};
}

TEST_F(ContentViewTest, ACrowdedOverviewOpensOnItsStatusMessageWithABarBesideTheCards)
{
    VendorLogoCache logos(QString(), noLogo);
    QPointer<RequestsSection> section;
    const QString message = platformText(PlatformText::serviceUnreachable);
    ContentView view(crowdedChildren(children(), logos, section), {true, false, true, message});
    view.resize(view.sizeHint());
    view.show();
    // Lets pending layout and scrolling settle before geometry is read.
    test::drainEvents();
    const NoticeBanner* banner = nullptr;
    // The protection card brings a banner of its own, so the status banner has to be picked out by
    // its message.
    for (const NoticeBanner* notice : view.findChildren<NoticeBanner*>()) {
        if (notice->message() == message)
            banner = notice;
    }
    ASSERT_NE(banner, nullptr);
    auto* cards = view.findChild<CardsScroll*>();
    EXPECT_TRUE(cards->viewport()->rect().contains(inCardsView(view, *banner)));
    // A maximum above 0 means the content is taller than the viewport. Without that, finding the
    // banner in sight would prove nothing about where the cards were scrolled.
    EXPECT_GT(cards->verticalScrollBar()->maximum(), 0) << "the cards do not all fit";
    EXPECT_TRUE(cards->findChild<ScrollCue*>()->isVisibleTo(&view));
}

TEST_F(ContentViewTest, TheRequestListKeepsItsHeaderAndTabsUnderEveryCombinationOfNotices)
{
    VendorLogoCache logos(QString(), noLogo);
    QPointer<RequestsSection> section;
    ContentView view(crowdedChildren(children(), logos, section), {true, false, false, std::nullopt});
    view.resize(view.sizeHint());
    view.show();
    const QString message = platformText(PlatformText::serviceUnreachable);
    // Whether the previous round showed the conflict notice, which tells a notice that has just
    // come from one that was already there.
    bool hadConflict = false;
    // One view goes through all four rounds, so their order matters. The first has nothing new to
    // show, the second brings the conflict, the third swaps it for the status message, and the
    // fourth brings the conflict back beside that message. The notice expected in sight is thus
    // none, conflict, banner, conflict.
    for (const auto& [conflict, banner] : {std::pair {false, false}, {true, false}, {false, true}, {true, true}}) {
        SCOPED_TRACE(QStringLiteral("conflict %1, message %2").arg(conflict).arg(banner).toStdString());
        view.setInputs({true, false, conflict, banner ? std::optional(message) : std::nullopt});
        test::drainEvents();
        ASSERT_NE(section, nullptr);
        auto* picker = section->findChild<SegmentedPicker*>();
        // Tabs, list and button are all mapped into the view's coordinates, as they have different
        // parents and could not be compared otherwise.
        const QRect tabs(picker->mapTo(&view, QPoint(0, 0)), picker->size());
        const QRect card(section->mapTo(&view, QPoint(0, 0)), section->size());
        EXPECT_GE(section->height(), section->minimumSizeHint().height());
        EXPECT_TRUE(card.contains(tabs));
        // The cards above keep their full height: where they do not all fit, they scroll instead.
        auto* protection = view.findChild<ProtectionCard*>();
        // A card squeezed by the layout would be lower than its text needs at its present width.
        EXPECT_EQ(protection->height(), protection->heightForWidth(protection->width()));
        const auto buttons = view.findChildren<QAbstractButton*>();
        // The request button is found by its accessible name, so the test does not depend on where
        // it sits in the layout.
        const auto request = std::find_if(buttons.cbegin(), buttons.cend(),
            [](const QAbstractButton* b) { return b->accessibleName() == ContentView::kRequestAccessTitle; });
        ASSERT_NE(request, buttons.cend());
        const QRect requestButton((*request)->mapTo(&view, QPoint(0, 0)), (*request)->size());
        EXPECT_TRUE(view.rect().contains(requestButton));
        EXPECT_LE(card.bottom(), requestButton.top());

        // The newest message stays in sight whole, the conflict notice when it just came, else the status
        // message; cards that scroll have a bar beside them.
        auto* cards = view.findChild<CardsScroll*>();
        ASSERT_NE(cards, nullptr);
        const QWidget* newest = nullptr;
        if (conflict && !hadConflict) {
            newest = view.findChild<LinkConflictNotice*>();
        } else if (banner) {
            for (const NoticeBanner* notice : view.findChildren<NoticeBanner*>()) {
                if (notice->message() == message)
                    newest = notice;
            }
        }
        hadConflict = conflict;
        if (newest) {
            EXPECT_TRUE(cards->viewport()->rect().contains(inCardsView(view, *newest)));
        }
        const QScrollBar* own = cards->verticalScrollBar();
        auto* cue = cards->findChild<ScrollCue*>();
        ASSERT_NE(cue, nullptr);
        // The cue has to be there exactly when there is something to scroll: an empty range, with
        // maximum equal to minimum, must hide it.
        EXPECT_EQ(cue->isVisibleTo(&view), own->maximum() > own->minimum());
        if (cue->isVisibleTo(&view)) {
            // Moving the cue must move the scroll area's own bar, since that is the one that
            // positions the cards.
            cue->setValue(cue->minimum());
            EXPECT_EQ(own->value(), own->minimum()) << "the bar scrolls the cards";
        }
    }
}

TEST_F(ContentViewTest, EscapeClosesTheFormFirstAndThenThePopover)
{
    VendorLogoCache logos(QString(), noLogo);
    PopoverChildren withForm = children();
    withForm.requestForm = [&logos](std::function<void()> close) {
        auto form = std::make_unique<RequestAccessView>(RequestFormCatalog {}, RequestFormState {}, nullptr, &logos);
        QObject::connect(form.get(), &RequestAccessView::closeRequested, form.get(), std::move(close));
        return form;
    };
    auto* content = new ContentView(std::move(withForm), {true, false, false, std::nullopt});
    PopoverWindow window(content);
    window.openAt(QRect(100, 0, 22, 22));
    ASSERT_TRUE(window.isVisible());

    content->showRequestForm();
    auto* form = content->findChild<RequestAccessView*>();
    ASSERT_NE(form, nullptr);
    auto* field = form->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    // The key goes to a text field inside the form, where a user would be typing. It must close
    // the form and stop there: had it travelled on to the window, the popover would have closed
    // too.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(content->model().layout, PopoverLayout::overview);
    EXPECT_TRUE(window.isVisible());

    // With the form gone, the same key on the overview closes the popover.
    QTest::keyClick(content->currentPage(), Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(ContentViewTest, OpeningAnOpenPopoverBringsItForwardWhereItIs)
{
    PopoverWindow window(new ContentView(children(), {false, false, false, std::nullopt}));
    window.openAt(QRect(100, 0, 22, 22));
    const QPoint opened = window.pos();
    // The second rectangle is far from the first, so a popover that followed it would visibly
    // move. Only its position while closed may come from the rectangle.
    window.openAt(QRect(700, 0, 22, 22));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.pos(), opened);
    // toggleAt on an open popover closes it, wherever the given rectangle is.
    window.toggleAt(QRect(700, 0, 22, 22));
    EXPECT_FALSE(window.isVisible());
}

TEST(PopoverGeometry, OpensAtTheTrayIconOrThePointerAndStaysOnTheScreen)
{
    const QRect screen(0, 0, 1920, 1080);
    const QSize size(400, 660);
    struct Case
    {
        const char* name;
        std::optional<QRect> icon;
        QPoint pointer;
        QRect expected;
    };
    // The popover is centred on the icon with a gap of 6: x is 1000 + 12 - 200 = 812, and y is 24
    // + 6 = 30 below the icon or 1056 - 6 - 660 = 390 above it. Near the right edge 1890 + 12 -
    // 200 = 1702 is pulled back to 1920 - 400 = 1520. The pointer follows the same sums, so 1079
    // gives 1079 - 6 - 660 = 413, and an empty icon rectangle counts as no icon.
    const Case cases[] = {
        {"under an icon in a top panel", QRect(1000, 0, 24, 24), {5, 5}, QRect(812, 30, 400, 660)},
        {"over an icon in a bottom panel", QRect(1000, 1056, 24, 24), {5, 5}, QRect(812, 390, 400, 660)},
        {"kept inside the right edge", QRect(1890, 0, 24, 24), {5, 5}, QRect(1520, 30, 400, 660)},
        {"kept inside the left edge", QRect(0, 1056, 24, 24), {5, 5}, QRect(0, 390, 400, 660)},
        {"the pointer without an icon", std::nullopt, {600, 4}, QRect(400, 10, 400, 660)},
        {"the pointer for an empty icon", QRect(), {600, 1079}, QRect(400, 413, 400, 660)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(popoverGeometry(size, c.icon, c.pointer, screen), c.expected);
    }
    // On a screen too small for it, its top left corner stays visible.
    EXPECT_EQ(popoverGeometry(size, QRect(100, 0, 24, 24), {}, QRect(0, 0, 300, 500)).topLeft(), QPoint(0, 0));
}

TEST(PopoverMoreMenu, OffersOnlyTheUninstallItemBehindARoundButton)
{
    PopoverMoreMenu button;
    EXPECT_EQ(button.size(), QSize(28, 28));
    EXPECT_EQ(button.toolTip(), QStringLiteral("More"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("More"));
    ASSERT_EQ(button.menu().actions().size(), 1);
    EXPECT_EQ(button.menu().actions().first()->text(), QStringLiteral("Uninstall Vantrel\u2026"));

    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    button.menu().setVisible(false);
    // The button is 28 across, so its centre is at 14 and its radius is 14. The point (1, 1) lies
    // about 18 from the centre: within the square widget but outside the circle that takes clicks.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1)); // outside the circle
    EXPECT_EQ(clicks, 0);
}

TEST(BrandMenu, OpensAttachedToItsAnchorAndDrawsInTheCurrentAppearance)
{
    registerBrandFonts();
    ViewEnvironment::current().setInstantAnimations(true);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // An icon at the top edge leaves room below it, so the menu is expected to open downwards.
    const QRect icon(screen.center().x(), screen.top(), 24, 24);
    BrandMenu menu;
    addUninstallItem(menu);
    menu.popup(screen.center() + QPoint(0, 100));
    // Without an anchor it opens where it was asked to.
    EXPECT_EQ(menu.pos(), screen.center() + QPoint(0, 100));
    menu.hide();
    menu.setAnchor([icon] { return std::optional(icon); });
    // The same position is asked for as before, but with an anchor set it no longer decides where
    // the menu opens.
    menu.popup(screen.center() + QPoint(0, 100));
    // QRect::bottom() is the last row inside the rectangle, so 1 leads to the first row below the
    // icon and 6 is the gap. An icon 24 high at the top of the screen puts the menu at 23 + 1 + 6
    // = 30.
    EXPECT_EQ(menu.y(), icon.bottom() + 1 + 6);
    // Centres are whole pixels, so an even and an odd width can differ by one.
    EXPECT_LE(std::abs(menu.geometry().center().x() - icon.center().x()), 1);
    menu.hide();

    // Its panel is the popover's `Surface`, in whichever appearance is current.
    menu.setWindowFlags(Qt::Widget);
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        ViewEnvironment::current().setAppearance(appearance);
        menu.resize(menu.sizeHint());
        const QImage shot = menu.grab().toImage();
        // Sampled at the middle of the width, well away from the corners, whose shape depends on
        // the compositor.
        EXPECT_EQ(shot.pixelColor(shot.width() / 2, 3).rgb(), brandColor(BrandColor::Surface).rgb());
    }
    ViewEnvironment::current().setAppearance(Appearance::light);

    // Rounded where a compositing manager blends its corners with what is behind, square where none would.
    for (const bool composited : {true, false}) {
        SCOPED_TRACE(composited ? "composited" : "no compositor");
        ViewEnvironment::current().setWindowsComposite(composited);
        const QImage shot = menu.grab().toImage();
        // The outermost corner pixel tells the two shapes apart: fully transparent when rounded,
        // fully opaque when square.
        EXPECT_EQ(qAlpha(shot.pixel(0, 0)), composited ? 0 : 255);
    }
    ViewEnvironment::current().setWindowsComposite(std::nullopt);
    ViewEnvironment::current().setInstantAnimations(false);
}

TEST(RelaunchForUninstall, StartsACopyWithOnlyTheUninstallOption)
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("agent"));
    const QString record = dir.filePath(QStringLiteral("arguments"));
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script stands in for the agent and records its arguments one per line. It writes to a
    // side file and renames it, so that once the record exists it is complete and the wait below
    // cannot read half of it.
    script.write(
        QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.part' && mv '%1.part' '%1'\n").arg(record).toUtf8());
    // Closed before it is started, as Linux refuses to execute a file that is still open for
    // writing.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    auto sink = std::dynamic_pointer_cast<MemoryLogSink>(logSink());
    ASSERT_NE(sink, nullptr);
    // The sink is shared by the process, so entries from earlier tests have to go before the check
    // that nothing was logged.
    sink->clear();
    FakeUserServiceManager services;
    relaunchForUninstall(services, program);
    EXPECT_EQ(services.calls(), QStringList {"start " + program + " --uninstall"}) << "in a scope of its own";
    QDeadlineTimer deadline(10'000);
    // The copy runs as a separate process, so the record appears at some later moment. The
    // deadline ends the wait if it never does, and the open that follows then fails the test.
    while (!QFile::exists(record) && !deadline.hasExpired())
        QTest::qWait(20);
    QFile written(record);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // With one line per argument, this exact content proves that the option was passed and that
    // nothing came with it.
    EXPECT_EQ(written.readAll(), QByteArray("--uninstall\n"));
    EXPECT_TRUE(sink->entries().isEmpty());
}

TEST(RelaunchForUninstall, LogsACopyThatCannotStart)
{
    auto sink = std::dynamic_pointer_cast<MemoryLogSink>(logSink());
    ASSERT_NE(sink, nullptr);
    sink->clear();
    FakeUserServiceManager services;
    relaunchForUninstall(services, QStringLiteral("/nonexistent/VantrelDesktopAgent"));
    const auto entries = sink->entries();
    // Stops the test here if nothing was logged, since the checks below read the first entry.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].level, LogLevel::error);
    EXPECT_EQ(entries[0].category, QStringLiteral("uninstall"));
    EXPECT_TRUE(entries[0].message.startsWith(QStringLiteral("could not start the uninstaller: ")));
    // The message must be longer than its fixed beginning, so that the log also carries a reason
    // for the failure.
    EXPECT_GT(entries[0].message.size(), QStringLiteral("could not start the uninstaller: ").size());
}

} // namespace
} // namespace vantrel
