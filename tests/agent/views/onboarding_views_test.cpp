#include "agent/views/app_scenes.h"
#include "agent/views/linking/legal_links.h"
#include "agent/views/linking/link_pro_view.h"
#include "agent/views/linking/link_success_card.h"
#include "agent/views/linking/link_wall_page.h"
#include "agent/views/linking/onboarding_scene.h"
#include "agent/views/linking/onboarding_window.h"
#include "agent/views/linking/splash_carousel_view.h"
#include "agent/views/linking/splash_pager.h"
#include "agent/views/linking/text_block.h"
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/button_styles.h"
#include "agent/views/view_environment.h"
#include "platform/desktop/url_opener.h"
#include "tests/agent/session/app_session_fixture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using Destination = EntitlementGate::Destination;

class RecordingUrlOpener final : public UrlOpener
{
public:
    bool open(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

// The shown button whose accessible name is `name`, or null.
StyledButton* button(const QWidget& parent, const QString& name)
{
    for (StyledButton* candidate : parent.findChildren<StyledButton*>()) {
        if (candidate->accessibleName() == name && candidate->isVisibleTo(&parent))
            return candidate;
    }
    return nullptr;
}

void click(StyledButton* target)
{
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
}

void flushDeletes()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class OnboardingViews : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        registerBrandFonts();
        qputenv("VANTREL_WEB_ORIGIN", "https://vantrel.test");
    }
    void SetUp() override { ViewEnvironment::current().setInstantAnimations(true); }
    void TearDown() override
    {
        AppScenes::shared().dismissWindow(AppScenes::kOnboardingWindow);
        flushDeletes();
        AppScenes::shared().setDockPresence({});
    }

    // A carousel whose link wall request is the fixture's flag, consumed as the session consumes it.
    std::unique_ptr<SplashCarouselView> makeCarousel()
    {
        auto* wall = new LinkWallPage(nullptr, &m_opener);
        QObject::connect(wall, &LinkWallPage::linkRequested, [this] { ++m_linkRequests; });
        auto carousel
            = std::make_unique<SplashCarouselView>([this] { return std::exchange(m_opensAtLinkWall, false); }, wall);
        carousel->resize(OnboardingWindow::kContentSize);
        return carousel;
    }

    // Declares the onboarding window with stand-ins for its two screens and opens it, on a screen with room.
    OnboardingWindow* openWindow(
        OnboardingWindowInputs inputs, OnboardingView::ContentFactory makePairing = [] { return new QWidget; },
        QRect area = kRoomyScreen)
    {
        AppScenes::shared().setDockPresence([this](bool visible) { m_dock.append(visible); });
        AppScenes::shared().declareWindow(AppScenes::kOnboardingWindow, [this, inputs, makePairing, area] {
            auto window = std::make_unique<OnboardingWindow>(
                inputs, makePairing,
                [this] {
                    ++m_carouselsMade;
                    return makeCarousel().release();
                },
                nullptr, [area](const QWidget&) { return area; });
            window->setAttribute(Qt::WA_DontShowOnScreen);
            return window;
        });
        AppScenes::shared().openWindow(AppScenes::kOnboardingWindow);
        return qobject_cast<OnboardingWindow*>(AppScenes::shared().window(AppScenes::kOnboardingWindow));
    }

    static OnboardingWindow* onScreen()
    {
        flushDeletes();
        return qobject_cast<OnboardingWindow*>(AppScenes::shared().window(AppScenes::kOnboardingWindow));
    }

    static constexpr QRect kRoomyScreen {0, 0, 1920, 1080};

    RecordingUrlOpener m_opener;
    bool m_opensAtLinkWall = false;
    int m_linkRequests = 0;
    int m_carouselsMade = 0;
    QList<bool> m_dock;
};

TEST_F(OnboardingViews, WindowFollowsTheSessionUntilItIsNoLongerNeeded)
{
    struct Step
    {
        OnboardingWindowInputs inputs;
        bool open;
    };
    struct Case
    {
        const char* name;
        OnboardingWindowInputs initial;
        std::vector<Step> steps;
    };
    const OnboardingWindowInputs fresh {Destination::onboarding, false, false, false};
    const Case cases[] = {
        {"the end of an interactive link closes it", fresh,
            {{{Destination::onboarding, true, false, false}, true}, {{Destination::main, true, true, false}, true},
                {{Destination::main, false, true, false}, false}}},
        {"a managed set-up closes the carousel", fresh, {{{Destination::onboarding, false, false, true}, false}}},
        {"a managed set-up waits for a running link", {Destination::onboarding, true, false, false},
            {{{Destination::onboarding, true, false, true}, true},
                {{Destination::onboarding, false, false, true}, false}}},
        {"linked while onboarding stays", fresh, {{{Destination::onboarding, false, true, false}, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_dock.clear();
        ASSERT_NE(openWindow(c.initial), nullptr);
        for (const Step& step : c.steps) {
            if (OnboardingWindow* window = onScreen())
                window->setInputs(step.inputs);
            EXPECT_EQ(onScreen() != nullptr, step.open);
        }
        EXPECT_EQ(m_dock, onScreen() ? QList<bool>({true}) : QList<bool>({true, false}));
        TearDown();
    }
}

TEST_F(OnboardingViews, WindowOpenedWhenNotNeededClosesWithoutATaskSwitcherEntry)
{
    ASSERT_NE(openWindow({Destination::main, false, true, false}), nullptr);
    EXPECT_EQ(onScreen(), nullptr);
    EXPECT_FALSE(m_dock.contains(true));
}

TEST_F(OnboardingViews, ClosingTheWindowByHandDropsTheTaskSwitcherEntry)
{
    OnboardingWindow* window = openWindow({});
    ASSERT_NE(window, nullptr);
    window->close();
    EXPECT_EQ(onScreen(), nullptr);
    EXPECT_EQ(m_dock, (QList<bool> {true, false}));
}

TEST_F(OnboardingViews, WindowShowsPairingWhileLinkingAndAFreshCarouselAfterwards)
{
    m_opensAtLinkWall = true;
    OnboardingWindow* window = openWindow({});
    ASSERT_NE(window, nullptr);
    auto* first = qobject_cast<SplashCarouselView*>(window->view()->content());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->page(), SplashCarouselPaging::kLinkWallPage);
    EXPECT_EQ(window->size(), OnboardingWindow::kContentSize);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vantrel AI Blocker"));

    window->setInputs({Destination::onboarding, true, false, false});
    flushDeletes();
    EXPECT_EQ(qobject_cast<SplashCarouselView*>(window->view()->content()), nullptr);
    EXPECT_EQ(window->findChildren<SplashCarouselView*>().size(), 0);

    // The user cancelled pairing: the request was taken once, so the new carousel starts over.
    window->setInputs({Destination::onboarding, false, false, false});
    flushDeletes();
    auto* second = qobject_cast<SplashCarouselView*>(window->view()->content());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->page(), 0);
    EXPECT_EQ(m_carouselsMade, 2);
}

// A 1366 × 768 laptop with a 27-point panel: the free area less a 34-point title bar (offscreen windows have no
// frame, so the title bar is taken off the area here). Every button of every screen is within the window, or
// scrolled into it.
TEST_F(OnboardingViews, FitsALaptopScreenWithAPanelAndKeepsEveryButtonWithinReach)
{
    const QRect laptop(0, 27, 1366, 768 - 27 - 34);
    const auto pairing = [](LinkProInputs in, LinkSuccessCardInputs card = {}) {
        return [in, card] {
            auto* setup = new LinkSuccessCard({[]() -> QCoro::Task<> { co_return; }, [] {}, [] {}});
            setup->setInputs(card);
            auto* view = new LinkProView({[] {}, [] {}, [](const QUrl&) {}}, setup);
            view->setInputs(in);
            return view;
        };
    };
    LinkSuccessCardInputs awaitingApproval;
    awaitingApproval.extensionState = SystemExtensionState::Kind::awaitingApproval;
    const QString origin = QStringLiteral("https://vantrel.test");
    struct Case
    {
        const char* name;
        bool linking;
        int page;
        OnboardingView::ContentFactory makePairing;
        QStringList buttons;
    };
    const Case cases[] = {
        {"first welcome page", false, 0, {}, {u"Continue"_s, u"Skip"_s}},
        {"last welcome page", false, 2, {}, {u"Continue"_s, u"Skip"_s}},
        {"link wall", false, SplashCarouselPaging::kLinkWallPage, {}, {}},
        {"pairing with a code", true, 0, pairing({false, u"BCDF-GHJK"_s, {}, origin}), {u"Cancel"_s}},
        {"pairing failed", true, 0, pairing({false, u"BCDF-GHJK"_s, u"The code expired."_s, origin}),
            {u"Try again"_s, u"Cancel"_s}},
        {"linked, waiting for approval", true, 0, pairing({true, u"BCDF-GHJK"_s, {}, origin}, awaitingApproval), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_opensAtLinkWall = c.page == SplashCarouselPaging::kLinkWallPage;
        OnboardingWindow* window = openWindow(
            {Destination::onboarding, c.linking, false, false},
            c.makePairing ? c.makePairing : [] { return new QWidget; }, laptop);
        ASSERT_NE(window, nullptr);
        if (!c.linking && !m_opensAtLinkWall) {
            for (int turned = 0; turned < c.page; ++turned)
                QTest::keyClick(window->view()->content(), Qt::Key_Right);
        }
        EXPECT_EQ(window->size(), QSize(440, laptop.height()));
        EXPECT_TRUE(laptop.contains(window->frameGeometry()));

        QStringList reached;
        for (StyledButton* shown : window->findChildren<StyledButton*>()) {
            if (!shown->isVisibleTo(window))
                continue;
            window->scrollArea()->ensureWidgetVisible(shown, 0, 0);
            const QRect placed(shown->mapTo(window, QPoint(0, 0)), shown->size());
            EXPECT_TRUE(window->rect().contains(placed))
                << shown->accessibleName().toStdString() << " at " << placed.y() << "+" << placed.height();
            reached.append(shown->accessibleName());
        }
        for (const QString& name : c.buttons)
            EXPECT_TRUE(reached.contains(name)) << name.toStdString();
        TearDown();
    }
}

// The attempt fails while the window is open: "Try again" comes, and the window scrolls to it if it must.
TEST_F(OnboardingViews, AScreenThatGrowsWhileOpenKeepsItsButtonsWithinReach)
{
    LinkProView* pairing = nullptr;
    const QString origin = u"https://vantrel.test"_s;
    OnboardingWindow* window = openWindow(
        {Destination::onboarding, true, false, false},
        [&] {
            pairing = new LinkProView({[] {}, [] {}, [](const QUrl&) {}},
                new LinkSuccessCard({[]() -> QCoro::Task<> { co_return; }, [] {}, [] {}}));
            pairing->setInputs({false, u"BCDF-GHJK"_s, {}, origin});
            return pairing;
        },
        QRect(0, 0, 1024, 600));
    ASSERT_NE(window, nullptr);
    ASSERT_NE(pairing, nullptr);
    pairing->setInputs({false, u"BCDF-GHJK"_s, u"The code expired."_s, origin});
    StyledButton* tryAgain = nullptr;
    ASSERT_TRUE(test::spinUntil([&] {
        tryAgain = button(*window, u"Try again"_s);
        return tryAgain && window->view()->height() >= window->view()->heightForWidth(window->view()->width());
    }));
    window->scrollArea()->ensureWidgetVisible(tryAgain, 0, 0);
    EXPECT_TRUE(window->rect().contains(QRect(tryAgain->mapTo(window, QPoint(0, 0)), tryAgain->size())));
}

TEST_F(OnboardingViews, KeepsItsFullSizeWithoutScrollingWhereTheScreenHasRoom)
{
    OnboardingWindow* window = openWindow({});
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), OnboardingWindow::kContentSize);
    EXPECT_EQ(window->scrollArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(window->view()->size(), OnboardingWindow::kContentSize);
    EXPECT_TRUE(kRoomyScreen.contains(window->frameGeometry()));
    EXPECT_EQ(window->frameGeometry().center(), kRoomyScreen.center());
}

TEST_F(OnboardingViews, CarouselTurnsWithKeysButtonsAndDots)
{
    auto carousel = makeCarousel();
    carousel->show();
    EXPECT_EQ(carousel->page(), 0);

    QTest::keyClick(carousel.get(), Qt::Key_Left);
    EXPECT_EQ(carousel->page(), 0);
    QTest::keyClick(carousel.get(), Qt::Key_Right);
    EXPECT_EQ(carousel->page(), 1);
    QTest::keyClick(carousel.get(), Qt::Key_Return);
    EXPECT_EQ(carousel->page(), 2);

    click(button(*carousel, QStringLiteral("Page 1 of 4")));
    EXPECT_EQ(carousel->page(), 0);
    click(button(*carousel, QStringLiteral("Continue")));
    EXPECT_EQ(carousel->page(), 1);

    click(button(*carousel, QStringLiteral("Skip")));
    EXPECT_EQ(carousel->page(), 3);
    // On the link wall both buttons are gone, and Return and the right arrow change nothing.
    EXPECT_EQ(button(*carousel, QStringLiteral("Skip")), nullptr);
    EXPECT_EQ(button(*carousel, QStringLiteral("Continue")), nullptr);
    QTest::keyClick(carousel.get(), Qt::Key_Return);
    QTest::keyClick(carousel.get(), Qt::Key_Right);
    EXPECT_EQ(carousel->page(), 3);
    EXPECT_NE(button(*carousel, QStringLiteral("Page 4 of 4")), nullptr);
}

TEST_F(OnboardingViews, ArrowsStillTurnPagesAfterAButtonWasClicked)
{
    auto carousel = makeCarousel();
    carousel->show();
    QApplication::setActiveWindow(carousel.get());
    click(button(*carousel, QStringLiteral("Continue")));
    click(button(*carousel, QStringLiteral("Page 3 of 4")));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(carousel->page(), 1);
}

TEST_F(OnboardingViews, CarouselOpensAtTheLinkWallOnceWhenAsked)
{
    m_opensAtLinkWall = true;
    auto first = makeCarousel();
    first->show();
    EXPECT_EQ(first->page(), SplashCarouselPaging::kLinkWallPage);
    EXPECT_FALSE(m_opensAtLinkWall);
    // Everything that follows the page is already there: the last dot, and neither Skip nor Continue.
    StyledButton* lastDot = button(*first, QStringLiteral("Page 4 of 4"));
    ASSERT_NE(lastDot, nullptr);
    EXPECT_TRUE(lastDot->isChecked());
    EXPECT_FALSE(button(*first, QStringLiteral("Page 1 of 4"))->isChecked());
    EXPECT_EQ(button(*first, QStringLiteral("Skip")), nullptr);
    EXPECT_EQ(button(*first, QStringLiteral("Continue")), nullptr);

    auto second = makeCarousel();
    second->show();
    EXPECT_EQ(second->page(), 0);
}

TEST_F(OnboardingViews, MouseDragsTurnPagesByDistanceOrSpeed)
{
    struct Motion
    {
        double x;
        ulong time;
    };
    struct Case
    {
        const char* name;
        int from;
        std::vector<Motion> path; // from x 300 at time 0
        int page;
    };
    const Case cases[] = {
        {"short slow drag stays", 1, {{280, 400}, {250, 800}, {250, 1000}}, 1},
        {"long slow drag turns forward", 1, {{250, 400}, {180, 800}, {180, 1000}}, 2},
        {"short fast flick turns forward", 1, {{285, 10}, {260, 40}, {240, 60}}, 2},
        {"long drag right turns back", 2, {{350, 400}, {420, 800}, {420, 1000}}, 1},
        {"right on the first page stays", 0, {{350, 100}, {440, 200}, {440, 220}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto carousel = makeCarousel();
        carousel->show();
        for (int i = 0; i < c.from; ++i)
            QTest::keyClick(carousel.get(), Qt::Key_Right);
        auto* pager = carousel->findChild<SplashPager*>();
        ASSERT_NE(pager, nullptr);
        const auto send = [pager](QEvent::Type type, double x, ulong time, Qt::MouseButtons buttons) {
            const QPointF at(x, 200);
            QMouseEvent event(type, at, pager->mapToGlobal(at), Qt::LeftButton, buttons, {});
            event.setTimestamp(time);
            QCoreApplication::sendEvent(pager, &event);
        };
        send(QEvent::MouseButtonPress, 300, 0, Qt::LeftButton);
        for (std::size_t i = 0; i + 1 < c.path.size(); ++i)
            send(QEvent::MouseMove, c.path[i].x, c.path[i].time, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, c.path.back().x, c.path.back().time, Qt::NoButton);
        EXPECT_EQ(carousel->page(), c.page);
    }
}

TEST_F(OnboardingViews, TrackpadSwipesAndWheelNotchesSettleOnWholePages)
{
    auto carousel = makeCarousel();
    carousel->show();
    auto* pager = carousel->findChild<SplashPager*>();
    ASSERT_NE(pager, nullptr);
    const auto scroll = [pager](QPoint pixels, QPoint angle, Qt::ScrollPhase phase) {
        const QPointF at(200, 200);
        QWheelEvent event(at, pager->mapToGlobal(at), pixels, angle, Qt::NoButton, {}, phase, false);
        QCoreApplication::sendEvent(pager, &event);
    };

    // Two thirds of a page to the left, then let go: the pager rests on the next page, and so does the carousel.
    scroll({}, {}, Qt::ScrollBegin);
    for (int step = 0; step < 10; ++step)
        scroll({-30, 0}, {-30, 0}, Qt::ScrollUpdate);
    scroll({}, {}, Qt::ScrollEnd);
    EXPECT_EQ(carousel->page(), 1);
    EXPECT_TRUE(button(*carousel, QStringLiteral("Page 2 of 4"))->isChecked());

    // A third of a page back is not enough.
    scroll({}, {}, Qt::ScrollBegin);
    for (int step = 0; step < 5; ++step)
        scroll({30, 0}, {30, 0}, Qt::ScrollUpdate);
    scroll({}, {}, Qt::ScrollEnd);
    EXPECT_EQ(carousel->page(), 1);

    // A mouse wheel turns a page a notch, and stops at the link wall.
    for (int notch = 0; notch < 4; ++notch)
        scroll({}, {0, -QWheelEvent::DefaultDeltasPerStep}, Qt::NoScrollPhase);
    EXPECT_EQ(carousel->page(), 3);
    EXPECT_EQ(button(*carousel, QStringLiteral("Skip")), nullptr);
}

TEST_F(OnboardingViews, LinkWallStartsLinkingOncePerPress)
{
    m_opensAtLinkWall = true;
    auto carousel = makeCarousel();
    carousel->show();
    StyledButton* link = button(*carousel, QStringLiteral("Link to Vantrel Pro"));
    click(link);
    click(link);
    EXPECT_EQ(m_linkRequests, 2);
}

TEST_F(OnboardingViews, LegalLinksOpenTheirPagesOnTheWebOrigin)
{
    EXPECT_EQ(legalLinkAddress(legalLinks()[0]), QUrl(QStringLiteral("https://vantrel.test/privacy")));
    EXPECT_EQ(legalLinkAddress(legalLinks()[1]), QUrl(QStringLiteral("https://vantrel.test/terms")));

    LegalLinks row(&m_opener);
    row.resize(392, 40);
    row.show();
    StyledButton* privacy = button(row, QStringLiteral("Privacy Policy"));
    StyledButton* terms = button(row, QStringLiteral("Terms of Service"));
    click(privacy);
    click(terms);
    EXPECT_EQ(m_opener.opened,
        (QList<QUrl> {
            QUrl(QStringLiteral("https://vantrel.test/privacy")), QUrl(QStringLiteral("https://vantrel.test/terms"))}));

    // One separator, between the two links.
    const QList<TextBlock*> separators = row.findChildren<TextBlock*>();
    ASSERT_EQ(separators.size(), 1);
    EXPECT_EQ(separators[0]->text(), QStringLiteral("·"));
    EXPECT_LT(privacy->geometry().right(), separators[0]->geometry().left());
    EXPECT_LT(separators[0]->geometry().right(), terms->geometry().left());
}

// The window made for a live session, which links against the emulator.
class OnboardingScene : public test::AppSessionFixture
{
protected:
    static void SetUpTestSuite() { registerBrandFonts(); }

    void SetUp() override
    {
        test::AppSessionFixture::SetUp();
        ViewEnvironment::current().setInstantAnimations(true);
        configureTunnel();
        m_extension->adoptAnswer = QStringLiteral("saved");
        AppSession& session = makeSession(false);
        AppScenes::shared().setDockPresence([this](bool visible) { m_dock.append(visible); });
        AppScenes::shared().declareWindow(AppScenes::kOnboardingWindow, [&session] {
            auto window = makeOnboardingWindow(session);
            window->setAttribute(Qt::WA_DontShowOnScreen);
            return window;
        });
    }

    void TearDown() override
    {
        AppScenes::shared().dismissWindow(AppScenes::kOnboardingWindow);
        flushDeletes();
        AppScenes::shared().setDockPresence({});
        test::AppSessionFixture::TearDown();
    }

    static OnboardingWindow* onScreen()
    {
        flushDeletes();
        return qobject_cast<OnboardingWindow*>(AppScenes::shared().window(AppScenes::kOnboardingWindow));
    }

    static QWidget* content() { return onScreen() ? onScreen()->view()->content() : nullptr; }

    QList<bool> m_dock;
};

TEST_F(OnboardingScene, LinksFromTheLinkWallAndClosesOnceTheLinkFlowEnds)
{
    m_session->setOpensAtLinkWall(true);
    AppScenes::shared().openWindow(AppScenes::kOnboardingWindow);
    auto* carousel = qobject_cast<SplashCarouselView*>(content());
    ASSERT_NE(carousel, nullptr);
    EXPECT_EQ(carousel->page(), SplashCarouselPaging::kLinkWallPage);
    EXPECT_FALSE(m_session->opensAtLinkWall());

    click(button(*carousel, QStringLiteral("Link to Vantrel Pro")));
    EXPECT_TRUE(m_session->isLinking());
    EXPECT_NE(qobject_cast<LinkProView*>(content()), nullptr);

    ASSERT_TRUE(test::spinUntil([&] { return m_session->userCode().has_value(); }));
    for (auto& grant : m_emulator.state().deviceAuthorization.grants)
        grant.approved = true;
    ASSERT_TRUE(advanceUntil([&] { return m_session->linkCloseIn() == 10; }, 30s));
    EXPECT_EQ(m_session->destination(), Destination::main);
    // The set-up card shows on the pairing screen until the link flow ends.
    EXPECT_NE(qobject_cast<LinkProView*>(content()), nullptr);

    for (int second = 0; second < 20 && m_session->isLinking(); ++second)
        advance(1s);
    EXPECT_FALSE(m_session->isLinking());
    EXPECT_EQ(onScreen(), nullptr);
    EXPECT_EQ(m_dock, (QList<bool> {true, false}));
}

TEST_F(OnboardingScene, CancellingPairingBringsBackAFreshCarousel)
{
    AppScenes::shared().openWindow(AppScenes::kOnboardingWindow);
    m_session->startLinking();
    EXPECT_NE(qobject_cast<LinkProView*>(content()), nullptr);

    m_session->cancelLinking();
    auto* carousel = qobject_cast<SplashCarouselView*>(content());
    ASSERT_NE(carousel, nullptr);
    EXPECT_EQ(carousel->page(), 0);
    EXPECT_EQ(m_dock, (QList<bool> {true}));
}

} // namespace
} // namespace vantrel
