/*
 * Drives the linking widgets as a user would and watches their callbacks. PendingRequest stands
 * for the slow turn-on request: it stays suspended until a test sets its result, which makes the
 * state in between visible. Calls counts the other actions, and both live in the fixture so that
 * they outlast the widgets. The timing tests swap in a virtual clock for their own duration, and
 * the last test paints a text block into an image and measures where its ink lies.
 */
#include "agent/session/platform_texts.h"
#include "agent/views/linking/link_pro_view.h"
#include "agent/views/linking/link_success_card.h"
#include "agent/views/linking/pairing_card.h"
#include "agent/views/linking/pulsing_dot.h"
#include "agent/views/linking/text_block.h"
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/button_styles.h"
#include "agent/views/transitions.h"
#include "agent/views/view_environment.h"
#include "core/kit/one_shot.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// A turn-on request that runs until the test finishes it, and records that it ran to its end.
struct PendingRequest
{
    // Shared, not owned by the test alone: the suspended coroutine needs these after the card and
    // its copy of the action are gone.
    std::shared_ptr<OneShot<bool>> done = std::make_shared<OneShot<bool>>();
    std::shared_ptr<int> started = std::make_shared<int>(0);
    std::shared_ptr<int> finished = std::make_shared<int>(0);

    // A static function that takes its pointers by value, because coroutine parameters are copied
    // into the coroutine's frame. A lambda coroutine would read its captures from the closure,
    // which may already have been destroyed with the card.
    static QCoro::Task<> run(std::shared_ptr<OneShot<bool>> done, std::shared_ptr<int> finished)
    {
        co_await *done;
        ++*finished;
    }

    std::function<QCoro::Task<>()> action() const
    {
        // Copies the three pointers instead of capturing `this`, so the action does not depend on
        // the lifetime of this object.
        return [done = done, started = started, finished = finished] {
            // Counted as the action is called, before the coroutine suspends, so a second request
            // would show at once.
            ++*started;
            return run(done, finished);
        };
    }
};

struct Calls
{
    int notNow = 0;
    int openSettings = 0;
    int retry = 0;
    int cancel = 0;
    QList<QUrl> pages;
};

// The callbacks hold `calls` by reference, so it has to outlive the card they are given to.
LinkSuccessCard::Actions cardActions(Calls& calls, const PendingRequest& request)
{
    return {request.action(), [&calls] { ++calls.notNow; }, [&calls] { ++calls.openSettings; }};
}

// The shown button whose title is `title`, or null.
StyledButton* button(const QWidget& parent, const QString& title)
{
    for (StyledButton* candidate : parent.findChildren<StyledButton*>()) {
        // isVisibleTo asks whether the button would show if the parent did, so the search also
        // works in a parent that is not on screen.
        if (candidate->accessibleName() == title && candidate->isVisibleTo(&parent))
            return candidate;
    }
    return nullptr;
}

void click(StyledButton* target)
{
    // A failed assertion returns from this helper only; the calling test carries on with its next
    // line.
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
}

LinkSuccessCardInputs offAndReady()
{
    return {ProtectionStatus::off, SystemExtensionState::Kind::activated, {}, false, false, {}};
}

class LinkViews : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { registerBrandFonts(); }
    void SetUp() override { ViewEnvironment::current().setInstantAnimations(true); }
    void TearDown() override { ViewEnvironment::current().setInstantAnimations(false); }

    Calls m_calls;
    PendingRequest m_request;
};

} // namespace

TEST_F(LinkViews, TurningOnDisablesTheButtonUntilTheRequestEnds)
{
    LinkSuccessCard card(cardActions(m_calls, m_request));
    card.setInputs(offAndReady());
    // The centre of a button is clicked below, so the card first gets the height its contents need
    // at this width.
    card.resize(380, card.heightForWidth(380));
    card.show();

    click(button(card, QStringLiteral("Turn on protection")));
    EXPECT_TRUE(card.isEnabling());
    // Looked up again by its new title, since the model has changed under the old one.
    StyledButton* busy = button(card, QStringLiteral("Turning on…"));
    ASSERT_NE(busy, nullptr);
    EXPECT_FALSE(busy->isEnabled());
    // Calling the method directly bypasses the disabled button, so the card itself has to ignore a
    // second request. Together with the click below, the start count must stay at 1.
    card.turnOnProtection();
    click(busy);
    EXPECT_EQ(*m_request.started, 1);

    // The request ended with the tunnel still off: the button can be pressed again.
    m_request.done->set(true);
    // No event loop runs in between: setting the result resumes the waiting coroutine directly,
    // and the card has already left its busy state.
    EXPECT_EQ(*m_request.finished, 1);
    EXPECT_FALSE(card.isEnabling());
    StyledButton* again = button(card, QStringLiteral("Turn on protection"));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isEnabled());
}

TEST_F(LinkViews, RequestOutlivesTheCardWithoutTouchingIt)
{
    auto card = std::make_unique<LinkSuccessCard>(cardActions(m_calls, m_request));
    card->setInputs(offAndReady());
    card->turnOnProtection();
    ASSERT_TRUE(card->isEnabling());
    // Destroys the card while its request is suspended, so whatever the card runs after the
    // request must cope with the card being gone.
    card.reset();

    m_request.done->set(true);
    // The request still runs to its end; losing the card does not cancel it.
    EXPECT_EQ(*m_request.finished, 1);
}

TEST_F(LinkViews, CardButtonsReachTheirActions)
{
    LinkSuccessCard card(cardActions(m_calls, m_request));
    card.resize(380, 600);
    card.show();
    LinkSuccessCardInputs inputs = offAndReady();
    inputs.extensionState = SystemExtensionState::Kind::awaitingApproval;
    card.setInputs(inputs);
    click(button(card, platformText(PlatformText::openSettingsTitle)));
    click(button(card, QStringLiteral("Not now")));
    // Moves the same card on from approval to protection being on, so the button has to be rewired
    // as well as retitled.
    inputs.status = ProtectionStatus::on;
    inputs.extensionState = SystemExtensionState::Kind::activated;
    card.setInputs(inputs);
    click(button(card, QStringLiteral("Done")));
    EXPECT_EQ(m_calls.openSettings, 1);
    // "Not now" and "Done" lead to the same callback, hence 2.
    EXPECT_EQ(m_calls.notNow, 2);
    EXPECT_EQ(*m_request.started, 0);
}

TEST_F(LinkViews, ConflictNoticeStandsInForTheButtons)
{
    LinkSuccessCard card(cardActions(m_calls, m_request));
    auto* notice = new QWidget;
    card.setConflictNotice(notice);
    card.show();
    LinkSuccessCardInputs inputs = offAndReady();
    inputs.linkConflict = true;
    card.setInputs(inputs);
    // isVisibleTo is asked relative to the card, so the answer reflects whether the card hides the
    // notice, not whether the window is on screen.
    EXPECT_TRUE(notice->isVisibleTo(&card));
    EXPECT_EQ(button(card, QStringLiteral("Turn on protection")), nullptr);
    EXPECT_EQ(button(card, QStringLiteral("Not now")), nullptr);
    inputs.linkConflict = false;
    card.setInputs(inputs);
    EXPECT_FALSE(notice->isVisibleTo(&card));
    EXPECT_NE(button(card, QStringLiteral("Turn on protection")), nullptr);
}

TEST_F(LinkViews, PairingScreenActionsAndSelectableCode)
{
    LinkProView view({[this] { ++m_calls.retry; }, [this] { ++m_calls.cancel; },
                         [this](const QUrl& page) { m_calls.pages.append(page); }},
        new LinkSuccessCard(cardActions(m_calls, m_request)));
    view.resize(460, 720);
    view.show();
    const QString origin = QStringLiteral("https://app.vantrel.ai");
    // A code together with an error keeps the code on show and offers both "Try again" and
    // "Cancel".
    view.setInputs({false, QStringLiteral("BCDF-GHJK"), QStringLiteral("The code expired."), origin});

    click(button(view, QStringLiteral("Try again")));
    click(button(view, QStringLiteral("Cancel")));
    click(view.pairingCard()->linkButton());
    EXPECT_EQ(m_calls.retry, 1);
    EXPECT_EQ(m_calls.cancel, 1);
    EXPECT_EQ(m_calls.pages, QList<QUrl> {QUrl(QStringLiteral("https://app.vantrel.ai/link"))});
    EXPECT_TRUE(view.pairingCard()->codeLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(view.pairingCard()->codeLabel()->accessibleName(), QStringLiteral("Code B C D F - G H J K"));

    // The old error is left in on purpose: once linked, it must not bring "Try again" back.
    view.setInputs({true, {}, QStringLiteral("The code expired."), origin});
    EXPECT_FALSE(view.pairingCard()->isVisibleTo(&view));
    EXPECT_TRUE(view.setupCard()->isVisibleTo(&view));
    EXPECT_EQ(button(view, QStringLiteral("Try again")), nullptr);
    EXPECT_EQ(button(view, QStringLiteral("Cancel")), nullptr);
}

TEST_F(LinkViews, WaitingDotSwellsUnlessMotionIsReduced)
{
    ViewEnvironment& environment = ViewEnvironment::current();
    // Undoes the fixture's setting, since an instant animation would have no intermediate values
    // to read.
    environment.setInstantAnimations(false);
    VirtualClock clock;
    environment.setClock(&clock);
    for (const bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion ? "reduced motion" : "full motion");
        environment.setReduceMotion(reduceMotion);
        // Made inside the loop, after the setting changes, so each dot starts its pulse at the
        // current clock reading and not at zero.
        PulsingDot dot;
        dot.show();
        EXPECT_DOUBLE_EQ(dot.halo().scale, 0.55);
        EXPECT_DOUBLE_EQ(dot.halo().opacity, 0.8);
        // After 900 ms the halo is at its widest and faintest, scale 1.0 and opacity 0.2. With
        // reduced motion it stays at its starting values.
        clock.advance(std::chrono::milliseconds(900));
        EXPECT_DOUBLE_EQ(dot.halo().scale, reduceMotion ? 0.55 : 1.0);
        EXPECT_DOUBLE_EQ(dot.halo().opacity, reduceMotion ? 0.8 : 0.2);
    }
    environment.setReduceMotion(false);
    // The clock is a local, so the shared environment must let go of it before the test returns.
    environment.setClock(nullptr);
}

TEST_F(LinkViews, FadeInRunsAlongTheClockAndLeavesNoEffectBehind)
{
    ViewEnvironment& environment = ViewEnvironment::current();
    environment.setInstantAnimations(false);
    VirtualClock clock;
    environment.setClock(&clock);
    QWidget line;
    line.show();
    fadeIn(&line, AnimationCurve::easeInOut(0.2));
    clock.advance(std::chrono::milliseconds(100));
    // A second change restarts the fade rather than stacking another.
    fadeIn(&line, AnimationCurve::easeInOut(0.2));
    // Fetched after the second fade starts, because that call may have replaced the effect of the
    // first.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(line.graphicsEffect());
    ASSERT_NE(effect, nullptr);
    // The first fade was halfway through its 200 ms; a reading of 0 shows that the second began
    // afresh.
    EXPECT_DOUBLE_EQ(effect->opacity(), 0);
    clock.advance(std::chrono::milliseconds(100));
    // The next frame reads the clock; the ceiling only guards against a hung test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return effect->opacity() > 0; }, 20'000));
    ASSERT_EQ(line.graphicsEffect(), effect);
    // The new fade is 100 of 200 ms in, so it should be near the middle. The wide bounds leave the
    // exact shape of the curve free; the first fade, had it continued, would have ended by now.
    EXPECT_GT(effect->opacity(), 0.2);
    EXPECT_LT(effect->opacity(), 0.8);
    // Brings the fade to 100 + 150 = 250 ms, past its 200 ms end, after which the effect must be
    // removed from the widget.
    clock.advance(std::chrono::milliseconds(150));
    EXPECT_TRUE(QTest::qWaitFor([&] { return line.graphicsEffect() == nullptr; }, 20'000));
    environment.setClock(nullptr);
}

namespace {

// The extent of the ink of each line of a text block in `font` drawn at `width`.
QList<std::pair<int, int>> inkOfLines(TextBlock& block, const QFont& font, int width)
{
    block.resize(width, block.heightForWidth(width));
    QImage shot(block.size(), QImage::Format_ARGB32_Premultiplied);
    // Starts fully transparent, so a pixel with any alpha at all must come from the text.
    shot.fill(Qt::transparent);
    // Leaving out DrawWindowBackground keeps the widget's background from being counted as ink.
    block.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    // Lines are found by stepping down in font heights, which fits a block whose lines are spaced
    // at exactly that height. With a height of 20, the first line is scanned on rows 8 to 11.
    const double lineHeight = QFontMetricsF(font).height();
    QList<std::pair<int, int>> lines;
    for (double top = 0; top < shot.height(); top += lineHeight) {
        int left = shot.width();
        // Stays at -1 when no ink is found, which marks the band as blank.
        int right = -1;
        // The middle of the line, clear of the ascenders and descenders of its neighbours.
        for (int y = int(top + lineHeight * 0.4); y < std::min(int(top + lineHeight * 0.6), shot.height()); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                if (qAlpha(shot.pixel(x, y)) > 0) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        // Blank bands are skipped, so the size of the result is the number of lines with ink.
        if (right >= 0)
            lines.append({left, right});
    }
    return lines;
}

} // namespace

TEST(TextBlock, CentredTextWrapsIntoEvenLinesAroundTheMiddle)
{
    // This test uses no fixture, so it registers the fonts itself before measuring with them.
    registerBrandFonts();
    QFont font = systemFont(13);
    TextBlock block(
        {font, BrandColor::Danger}, QStringLiteral("The code expired before this computer was assigned. Try again."));
    const int width = 392;
    const auto lines = inkOfLines(block, font, width);
    // The lines are indexed below, so a different count has to end the test here.
    ASSERT_EQ(lines.size(), 2);
    const int first = lines[0].second - lines[0].first;
    const int last = lines[1].second - lines[1].first;
    EXPECT_GT(last, first / 2) << "no lone word on the last line";
    // The middle of each line may lie at most 4 pixels from 392 / 2 = 196, which allows for
    // rounding and for the uneven edges of letters.
    for (const auto& [left, right] : lines)
        EXPECT_LE(std::abs((left + right) / 2 - width / 2), 4) << "centred in the full width";

    // The same text and width, but aligned to the left, so the alignment is what changes the
    // wrapping.
    TextBlock leading({font, BrandColor::Ink, 1, Qt::AlignLeft},
        QStringLiteral("The code expired before this computer was assigned. Try again."));
    const auto ragged = inkOfLines(leading, font, width);
    ASSERT_EQ(ragged.size(), 2);
    // Here the first line takes as many words as fit, leaving a last line shorter than half of the
    // centred block's first line.
    EXPECT_LT(ragged[1].second - ragged[1].first, first / 2) << "text at the leading edge wraps as it comes";
}
