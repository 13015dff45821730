#include "agent/session/surface_requests.h"
#include "agent/views/popover/agent_menu_bar.h"
#include "agent/views/popover/popover_window.h"
#include "agent/views/view_environment.h"
#include "platform/logging/logger.h"
#include "tests/agent/session/app_session_fixture.h"
#include "tests/agent/views/fake_tray_item.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace vantrel {
namespace {

class AgentMenuBarTest : public test::AppSessionFixture
{
protected:
    void SetUp() override
    {
        AppSessionFixture::SetUp();
        ViewEnvironment::current().setClock(&m_clock);
        ViewEnvironment::current().setInstantAnimations(true);
    }

    void TearDown() override
    {
        m_menuBar.reset();
        AppSessionFixture::TearDown();
        ViewEnvironment::current().setInstantAnimations(false);
        ViewEnvironment::current().setClock(nullptr);
    }

    static PopoverWindow* popover()
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<PopoverWindow*>(window))
                return found;
        }
        return nullptr;
    }

    // The menu bar over a tray the test drives, on a 1366 × 768 screen with a 27-point panel at the bottom.
    test::FakeTrayItem& makeMenuBar(AppSession& session)
    {
        auto tray = std::make_unique<test::FakeTrayItem>();
        test::FakeTrayItem& held = *tray;
        m_menuBar = std::make_unique<AgentMenuBar>(session, std::move(tray), [](QPoint) { return kScreenArea; });
        return held;
    }

    static constexpr QRect kScreenArea {0, 0, 1366, 741};

    std::unique_ptr<AgentMenuBar> m_menuBar;
};

// The popover is built on its first opening: an agent that only sits in the tray holds none.
TEST_F(AgentMenuBarTest, ASurfaceRequestOpensThePopoverThatTellsTheSessionItIsOpenAndClosed)
{
    storeLink();
    AppSession& session = makeSession(false);
    m_menuBar = std::make_unique<AgentMenuBar>(session);
    EXPECT_EQ(popover(), nullptr);

    SurfaceRequests::shared().raise();
    test::drainEvents();
    EXPECT_EQ(popover(), nullptr);
    advance(std::chrono::seconds(1));
    PopoverWindow* opened = popover();
    ASSERT_NE(opened, nullptr);
    ASSERT_TRUE(opened->isVisible());
    EXPECT_TRUE(session.isPopoverVisible());

    // Kept for the next opening; opening it again would start another load that outlives the test.
    opened->hide();
    EXPECT_FALSE(session.isPopoverVisible());
    EXPECT_EQ(popover(), opened);
}

// Without a tray, a user launch or the application entry brings the popover up in the middle of the screen.
TEST_F(AgentMenuBarTest, WithoutATrayASurfaceRequestOpensThePopoverInTheMiddleOfTheScreen)
{
    storeLink();
    AppSession& session = makeSession(false);
    test::FakeTrayItem& tray = makeMenuBar(session);
    EXPECT_TRUE(tray.offered);
    EXPECT_FALSE(m_menuBar->trayShown());

    SurfaceRequests::shared().raise();
    test::drainEvents();
    advance(std::chrono::seconds(1));
    PopoverWindow* opened = popover();
    ASSERT_NE(opened, nullptr);
    ASSERT_TRUE(opened->isVisible());
    EXPECT_TRUE(kScreenArea.contains(opened->geometry()));
    EXPECT_LE((opened->geometry().center() - kScreenArea.center()).manhattanLength(), 2);
    opened->hide();
}

// A StatusNotifierItem host names where its item sits with each activation; a later surface request opens
// there too, since such a host tells no geometry.
TEST_F(AgentMenuBarTest, OpensWhereTheTrayHostSaysItsItemIs)
{
    storeLink();
    AppSession& session = makeSession(false);
    test::FakeTrayItem& tray = makeMenuBar(session);
    tray.setShown(true);
    const QRect area = kScreenArea;
    // Inside the panel, which covers the screen below the free area.
    const QPoint item(1300, 745);

    emit tray.activated(item);
    PopoverWindow* opened = popover();
    ASSERT_NE(opened, nullptr);
    ASSERT_TRUE(opened->isVisible());
    EXPECT_TRUE(area.contains(opened->geometry()));
    EXPECT_EQ(opened->geometry().bottom() + 1 + 6, item.y()) << "opens over an item at the bottom of the screen";
    opened->hide();

    SurfaceRequests::shared().raise();
    test::drainEvents();
    advance(std::chrono::seconds(1));
    ASSERT_TRUE(opened->isVisible());
    EXPECT_EQ(opened->geometry().bottom() + 1 + 6, item.y());
    opened->hide();
}

TEST_F(AgentMenuBarTest, OnlyATrayThatIsStillMissingAfterTheGraceIsReported)
{
    auto sink = std::make_shared<MemoryLogSink>();
    setLogSink(sink);
    const auto reported = [&] {
        return sink->messages().contains(
            QStringLiteral("no system tray is available; the agent runs on without its tray icon"));
    };

    AppSession& session = makeSession(false);
    test::FakeTrayItem& tray = makeMenuBar(session);
    advance(AgentMenuBar::kTrayGrace - std::chrono::seconds(1));
    EXPECT_FALSE(reported());
    advance(std::chrono::seconds(1));
    EXPECT_TRUE(reported());

    sink->clear();
    m_menuBar.reset();
    test::FakeTrayItem& late = makeMenuBar(session);
    advance(std::chrono::seconds(3));
    late.setShown(true);
    advance(AgentMenuBar::kTrayGrace);
    EXPECT_FALSE(reported());
    Q_UNUSED(tray);
    setLogSink(std::make_shared<MemoryLogSink>());
}

// Closing the onboarding window leaves an agent without a tray and a link nothing to show: it ends.
TEST_F(AgentMenuBarTest, EndsWithTheOnboardingWindowOnlyWhenNoTrayAndNoLinkRemain)
{
    struct Case
    {
        const char* name;
        bool trayShown;
        bool linked;
        bool ends;
    };
    const Case cases[] = {
        {"no tray, not linked", false, false, true},
        {"no tray, linked: the application entry reopens it", false, true, false},
        {"a tray, not linked: its item reopens it", true, false, false},
        {"a tray, linked", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_menuBar.reset();
        m_session.reset();
        if (c.linked)
            storeLink();
        else
            m_storage->setStored(std::nullopt);
        DeviceSessionStore::replaceSessionStorage(m_storage);
        AppSession& session = makeSession(false);
        test::FakeTrayItem& tray = makeMenuBar(session);
        tray.setShown(c.trayShown);
        EXPECT_EQ(m_menuBar->endsWhenOnboardingCloses(), c.ends);
    }
}

} // namespace
} // namespace vantrel
