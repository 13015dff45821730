#include "agent/session/surface_requests.h"
#include "agent/views/popover/agent_menu_bar.h"
#include "agent/views/popover/popover_window.h"
#include "agent/views/view_environment.h"
#include "tests/agent/session/app_session_fixture.h"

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

} // namespace
} // namespace vantrel
