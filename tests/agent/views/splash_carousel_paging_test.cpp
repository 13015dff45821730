/*
 * Tests the page arithmetic of a four-page carousel without any widget: pages run from 0 to 3, the
 * last being the link wall. The table rows each start a fresh object on a given page, apply one
 * button, key or drag and compare the page or offset that results. A drag is covered in two parts:
 * `dragOffset` says how far the content follows the pointer, and `endDrag` decides whether the
 * page turns.
 */
#include "agent/views/linking/splash_carousel_paging.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

// Goes through `show`, which clamps, so a start page outside 0 to 3 would be moved into range
// without notice.
SplashCarouselPaging pagingAt(int page)
{
    SplashCarouselPaging paging;
    paging.show(page);
    return paging;
}

TEST(SplashCarouselPaging, ButtonsAndDotsClampToThePagesThereAre)
{
    struct Case
    {
        const char* name;
        int from;
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*act)(SplashCarouselPaging&);
        int page;
    };
    const Case cases[] = {
        {"continue turns one page", 0, [](SplashCarouselPaging& p) { p.advance(); }, 1},
        {"continue on the third page reaches the link wall", 2, [](SplashCarouselPaging& p) { p.advance(); }, 3},
        {"continue on the link wall stays", 3, [](SplashCarouselPaging& p) { p.advance(); }, 3},
        {"skip jumps to the link wall", 0, [](SplashCarouselPaging& p) { p.skipToLinkWall(); }, 3},
        {"skip on the link wall stays", 3, [](SplashCarouselPaging& p) { p.skipToLinkWall(); }, 3},
        {"a dot jumps across pages", 0, [](SplashCarouselPaging& p) { p.show(2); }, 2},
        {"the current dot stays", 1, [](SplashCarouselPaging& p) { p.show(1); }, 1},
        {"below the first page clamps", 1, [](SplashCarouselPaging& p) { p.show(-5); }, 0},
        {"past the last page clamps", 1, [](SplashCarouselPaging& p) { p.show(9); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SplashCarouselPaging paging = pagingAt(c.from);
        c.act(paging);
        EXPECT_EQ(paging.page(), c.page);
    }
}

TEST(SplashCarouselPaging, ArrowKeysAreHandledEvenAtEitherEnd)
{
    struct Case
    {
        const char* name;
        int from;
        int key;
        // Whether the key was consumed, which is separate from whether the page changed: Right on
        // page 3 is handled yet stays on 3.
        bool handled;
        int page;
    };
    const Case cases[] = {
        {"right turns forward", 1, Qt::Key_Right, true, 2},
        {"left turns back", 2, Qt::Key_Left, true, 1},
        {"right on the link wall", 3, Qt::Key_Right, true, 3},
        {"left on the first page", 0, Qt::Key_Left, true, 0},
        {"up is not the carousel's", 1, Qt::Key_Up, false, 1},
        {"space is not the carousel's", 1, Qt::Key_Space, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SplashCarouselPaging paging = pagingAt(c.from);
        EXPECT_EQ(paging.handleKey(c.key), c.handled);
        EXPECT_EQ(paging.page(), c.page);
    }
}

TEST(SplashCarouselPaging, DragsPullStiffPastEitherEnd)
{
    struct Case
    {
        const char* name;
        int page;
        double translation;
        // 0.6 of the translation where a page lies that way and 0.2 where none does: on page 0,
        // -100 gives -60 but 100 gives 20.
        double offset;
    };
    const Case cases[] = {
        {"right on the first page", 0, 100, 20},
        {"left on the first page", 0, -100, -60},
        {"either way in the middle", 1, 100, 60},
        {"left on the link wall", 3, -100, -20},
        {"right on the link wall", 3, 100, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(pagingAt(c.page).dragOffset(c.translation), c.offset);
    }
}

TEST(SplashCarouselPaging, DragsTurnPastAThresholdOrWithAFlick)
{
    // The limits are 0.18 * 440 = 79.2 and 0.5 * 440 = 220, so the -70 and -80 rows fall on either
    // side of the first and -230 passes the second.
    constexpr double kWidth = 440; // turns past 79.2 points, or a predicted end past 220
    struct Case
    {
        const char* name;
        int from;
        double translation;
        // Passing either limit is enough to turn. With -100 and 300 both are passed in opposite
        // directions and the translation wins, so page 1 goes to 2.
        double predicted;
        int page;
    };
    const Case cases[] = {
        {"short slow drag left stays", 1, -70, -90, 1},
        {"just past the threshold left turns forward", 1, -80, -80, 2},
        {"long drag right turns back", 1, 120, 130, 0},
        {"short fast flick left turns forward", 1, -20, -230, 2},
        {"short fast flick right turns back", 2, 20, 230, 1},
        {"a flick back against a long drag still turns with the drag", 1, -100, 300, 2},
        {"right on the first page never leaves it", 0, 300, 600, 0},
        {"left on the link wall never leaves it", 3, -300, -600, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SplashCarouselPaging paging = pagingAt(c.from);
        paging.endDrag(c.translation, c.predicted, kWidth);
        EXPECT_EQ(paging.page(), c.page);
    }
}

TEST(SplashCarouselPaging, AFlickCoastsFurtherTheFasterItIs)
{
    // The velocity adds 0.499 of itself, sign included: 400 adds 199.6 and -1000 adds -499. At
    // rest the end is the translation itself.
    EXPECT_DOUBLE_EQ(predictedEndTranslation(-30, 0), -30);
    EXPECT_NEAR(predictedEndTranslation(-30, -1000), -30 - 499, 1e-9);
    EXPECT_NEAR(predictedEndTranslation(10, 400), 10 + 199.6, 1e-9);
}

TEST(SplashCarouselPaging, OpensAtTheLinkWallOnlyWhenAsked)
{
    SplashCarouselPaging asked;
    asked.openLinkWallIfRequested(true);
    EXPECT_EQ(asked.page(), SplashCarouselPaging::kLinkWallPage);

    // A new object starts on page 0, and a false request has to leave it there.
    SplashCarouselPaging notAsked;
    notAsked.openLinkWallIfRequested(false);
    EXPECT_EQ(notAsked.page(), 0);
}

} // namespace
} // namespace vantrel
