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

TEST_F(AgentMenuBarTest, ASurfaceRequestOpensThePopoverThatTellsTheSessionItIsOpenAndClosed)
{
    storeLink();
    AppSession& session = makeSession(false);
    m_menuBar = std::make_unique<AgentMenuBar>(session);
    ASSERT_NE(popover(), nullptr);
    EXPECT_FALSE(popover()->isVisible());

    SurfaceRequests::shared().raise();
    test::drainEvents();
    EXPECT_FALSE(popover()->isVisible());
    advance(std::chrono::seconds(1));
    ASSERT_TRUE(popover()->isVisible());
    EXPECT_TRUE(session.isPopoverVisible());

    popover()->hide();
    EXPECT_FALSE(session.isPopoverVisible());
}

} // namespace
} // namespace vantrel
