/*
 * Checks the account conflict notice in two layers. A pure function turns an optional error and a
 * resolving flag into a model, and the widget then shows that model through its two buttons and
 * its error line. The later tests feed the widget models from the same function, so the table test
 * vouches for their inputs. Sizes are read through heightForWidth, as a layout would ask for them.
 */
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/link_conflict_notice.h"
#include "agent/views/view_environment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

class LinkConflictNoticeView : public ::testing::Test
{
protected:
    // Text heights and widths are measured below, so the fonts have to be registered before a
    // notice is built.
    static void SetUpTestSuite() { registerBrandFonts(); }
    void SetUp() override { ViewEnvironment::current().setInstantAnimations(true); }
    void TearDown() override { ViewEnvironment::current().setInstantAnimations(false); }

    // The height a container's layout gives the notice at `width`.
    static int heightAt(LinkConflictNotice& notice, int width)
    {
        notice.show();
        // Lets pending layout work from show() and the last model change run before the height is
        // read.
        QApplication::processEvents();
        return notice.heightForWidth(width);
    }
};

const QString kRefused = QStringLiteral("An administrator must approve switching accounts.");

} // namespace

TEST_F(LinkConflictNoticeView, ModelFollowsTheSwitch)
{
    struct Case
    {
        const char* name;
        std::optional<QString> error;
        bool resolving;
        LinkConflictNoticeModel model;
    };
    // The resolving flag alone picks the switch title and enables or disables both buttons. The
    // error passes through untouched, so a retry keeps showing the earlier refusal.
    const Case cases[] = {
        {"idle", std::nullopt, false, {std::nullopt, QStringLiteral("Switch account…"), true, true}},
        // Keeping the current account mid-switch would reset the link the switch is handing over.
        {"switching", std::nullopt, true, {std::nullopt, QStringLiteral("Switching…"), false, false}},
        {"refused", kRefused, false, {kRefused, QStringLiteral("Switch account…"), true, true}},
        {"retrying after a refusal", kRefused, true, {kRefused, QStringLiteral("Switching…"), false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(linkConflictNoticeModel(c.error, c.resolving), c.model);
    }
}

TEST_F(LinkConflictNoticeView, ButtonsFollowTheModelAndEmitTheirActions)
{
    LinkConflictNotice notice;
    notice.show();
    QSignalSpy keep(&notice, &LinkConflictNotice::keepCurrentClicked);
    QSignalSpy change(&notice, &LinkConflictNotice::switchAccountClicked);

    QTest::mouseClick(notice.switchButton(), Qt::LeftButton, {}, notice.switchButton()->rect().center());
    QTest::mouseClick(notice.keepButton(), Qt::LeftButton, {}, notice.keepButton()->rect().center());
    EXPECT_EQ(change.count(), 1);
    EXPECT_EQ(keep.count(), 1);

    notice.setModel(linkConflictNoticeModel(std::nullopt, true));
    EXPECT_FALSE(notice.switchButton()->isEnabled());
    EXPECT_FALSE(notice.keepButton()->isEnabled());
    EXPECT_EQ(notice.switchButton()->accessibleName(), QStringLiteral("Switching…"));
    // Qt drops mouse clicks on a disabled button, so both counts must stay at the 1 reached above.
    QTest::mouseClick(notice.switchButton(), Qt::LeftButton, {}, notice.switchButton()->rect().center());
    QTest::mouseClick(notice.keepButton(), Qt::LeftButton, {}, notice.keepButton()->rect().center());
    EXPECT_EQ(change.count(), 1);
    EXPECT_EQ(keep.count(), 1);
}

TEST_F(LinkConflictNoticeView, ErrorLineTakesSpaceOnlyWhenThereIsOneAndWraps)
{
    LinkConflictNotice notice;
    const int bare = heightAt(notice, 340);

    notice.setModel(linkConflictNoticeModel(kRefused, false));
    const int oneLine = heightAt(notice, 340);
    EXPECT_GT(oneLine, bare);

    // Three sentences cannot fit where one was measured at the same width, so extra height here
    // means the text wrapped instead of being cut off.
    notice.setModel(
        linkConflictNoticeModel(kRefused + QLatin1Char(' ') + kRefused + QLatin1Char(' ') + kRefused, false));
    EXPECT_GT(heightAt(notice, 340), oneLine);

    // Exact equality shows that a cleared error leaves neither a blank line nor stray spacing
    // behind.
    notice.setModel(linkConflictNoticeModel(std::nullopt, false));
    EXPECT_EQ(heightAt(notice, 340), bare);
}

TEST_F(LinkConflictNoticeView, ButtonsShareTheRowEquallyWhileSwitching)
{
    LinkConflictNotice notice(linkConflictNoticeModel(std::nullopt, true));
    notice.show();
    notice.resize(360, notice.heightForWidth(360));
    QApplication::processEvents();
    // The two titles differ, so equal widths mean the row is split evenly and not sized by its
    // text.
    EXPECT_EQ(notice.keepButton()->width(), notice.switchButton()->width());
    // Rules out two buttons that are equal because both collapsed; an even split of 360 leaves far
    // more than 100 each.
    EXPECT_GT(notice.keepButton()->width(), 100);
}
