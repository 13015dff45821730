/*
 * Checks the protection card in two layers: protectionCardModel, which turns plain inputs into a
 * model, and the ProtectionCard widget, which shows that model. Inputs come from a ready baseline
 * with single fields changed, so each case shows the effect of one difference. Widget tests swap
 * models on a live card and look at the button, the emitted signals, the labels, the ring and the
 * height. Animation tests replace the shared clock with a virtual one, so time passes only when
 * the test advances it.
 */
#include "agent/session/platform_texts.h"
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/protection_card.h"
#include "agent/views/popover/spinning_ring.h"
#include "agent/views/view_environment.h"
#include "core/kit/clock.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

using Area = ProtectionCardModel::ActionArea;
using Banner = ProtectionCardModel::Banner;
using Kind = SystemExtensionState::Kind;

const QString kLastError = QStringLiteral("The VPN configuration is invalid.");

// The baseline is a loaded catalog with three services and an activated extension; other fields
// keep their defaults. A bare Kind converts to SystemExtensionState, so callers need the full type
// only for a failure with its message.
ProtectionCardInputs ready(ProtectionStatus status, SystemExtensionState extension = Kind::activated)
{
    ProtectionCardInputs inputs;
    inputs.catalogLoadState = CatalogLoadState::ready;
    inputs.vendorCount = 3;
    inputs.status = status;
    inputs.extensionState = std::move(extension);
    return inputs;
}

// The inputs are taken by value, so a baseline such as failedCatalog can be reused after a change
// to its copy.
template <typename F> ProtectionCardInputs with(ProtectionCardInputs inputs, F change)
{
    change(inputs);
    return inputs;
}

class ProtectionCardView : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { registerBrandFonts(); }
    void SetUp() override { ViewEnvironment::current().setInstantAnimations(true); }
    void TearDown() override
    {
        ViewEnvironment::current().setInstantAnimations(false);
        ViewEnvironment::current().setReduceMotion(false);
        // Animation tests install the address of a clock local to the test body. That clock is
        // gone by now, so the pointer must be cleared before the next test uses the environment.
        ViewEnvironment::current().setClock(nullptr);
    }
};

} // namespace

TEST_F(ProtectionCardView, ActionAreaButtonAndBanner)
{
    // The expected error line is not a field, because it follows from the banner. An empty title
    // stands for an area without a button.
    struct Expected
    {
        Area area;
        QString title;
        bool enabled;
        Banner banner;
    };
    struct Case
    {
        const char* name;
        ProtectionCardInputs inputs;
        Expected expected;
    };
    const QString enable = QStringLiteral("Enable protection");
    const QString tryAgain = QStringLiteral("Try again");
    // The status stays on although the catalog failed, so the retry rows also prove that a failed
    // catalog outranks running protection.
    const auto failedCatalog = with(ready(ProtectionStatus::on), [](auto& i) {
        i.catalogLoadState = CatalogLoadState::failed;
        i.vendorCount = 0;
    });
    const auto extensionFailed = SystemExtensionState::failed(QStringLiteral("Could not install."));
    // Rows change one thing from a neighbour to show which input wins. A failed extension offers
    // "Try again" in each of its rows, but the button is enabled only while protection is off, not
    // while it is connecting or unavailable. A service count of 0 turns the statistics of the on
    // state into an empty area.
    const Case cases[] = {
        {"catalog failed", failedCatalog, {Area::retry, tryAgain, true, Banner::none}},
        {"catalog refreshing", with(failedCatalog, [](auto& i) { i.isRefreshingCatalog = true; }),
            {Area::retry, QStringLiteral("Trying…"), false, Banner::none}},
        {"catalog loading",
            with(ready(ProtectionStatus::off), [](auto& i) { i.catalogLoadState = CatalogLoadState::loading; }),
            {Area::progress, {}, false, Banner::none}},
        {"activating while on", ready(ProtectionStatus::on, Kind::activating),
            {Area::progress, {}, false, Banner::none}},
        {"connecting", ready(ProtectionStatus::connecting), {Area::none, {}, false, Banner::none}},
        {"rebooting", ready(ProtectionStatus::off, Kind::rebootRequired), {Area::none, {}, false, Banner::none}},
        {"on with services", ready(ProtectionStatus::on), {Area::stats, {}, false, Banner::none}},
        {"on without services", with(ready(ProtectionStatus::on), [](auto& i) { i.vendorCount = 0; }),
            {Area::none, {}, false, Banner::none}},
        {"off", ready(ProtectionStatus::off), {Area::enable, enable, true, Banner::none}},
        {"stopping", ready(ProtectionStatus::stopping), {Area::enable, enable, true, Banner::none}},
        {"enabling", with(ready(ProtectionStatus::off), [](auto& i) { i.enabling = true; }),
            {Area::enable, QStringLiteral("Turning on…"), false, Banner::none}},
        {"last error while off", with(ready(ProtectionStatus::off), [](auto& i) { i.lastError = kLastError; }),
            {Area::enable, enable, true, Banner::lastError}},
        {"last error is the detail while unavailable",
            with(ready(ProtectionStatus::unavailable), [](auto& i) { i.lastError = kLastError; }),
            {Area::none, {}, false, Banner::none}},
        {"vpn refused replaces the error line",
            with(ready(ProtectionStatus::off),
                [](auto& i) {
                    // Both reasons are set together: the refused VPN permission must win, with its
                    // own banner, a "Try again" title and no error line.
                    i.lastError = kLastError;
                    i.vpnPermissionDenied = true;
                }),
            {Area::enable, tryAgain, true, Banner::vpnRequired}},
        {"extension failed while off", ready(ProtectionStatus::off, extensionFailed),
            {Area::enable, tryAgain, true, Banner::none}},
        {"extension failed while connecting", ready(ProtectionStatus::connecting, extensionFailed),
            {Area::enable, tryAgain, false, Banner::none}},
        {"extension failed while unavailable", ready(ProtectionStatus::unavailable, extensionFailed),
            {Area::enable, tryAgain, false, Banner::none}},
        {"awaiting approval", ready(ProtectionStatus::off, Kind::awaitingApproval),
            {Area::openSettings, platformText(PlatformText::openSettingsTitle), true, Banner::none}},
    };
    for (const Case& c : cases) {
        // The trace adds the row's name to a failure. The checks are not fatal, so one run reports
        // every wrong row.
        SCOPED_TRACE(c.name);
        const ProtectionCardModel model = protectionCardModel(c.inputs);
        EXPECT_EQ(model.actionArea, c.expected.area);
        EXPECT_EQ(model.buttonTitle, c.expected.title);
        EXPECT_EQ(model.buttonEnabled, c.expected.enabled);
        EXPECT_EQ(model.banner, c.expected.banner);
        // The error text is filled only together with its banner. In the unavailable row the
        // inputs do carry an error, yet banner and line stay empty because the detail text already
        // shows it.
        EXPECT_EQ(model.errorLine, c.expected.banner == Banner::lastError ? kLastError : QString());
    }
}

TEST_F(ProtectionCardView, CatalogFailureTakesTheDetailAndTheAccessibleLabel)
{
    auto inputs = ready(ProtectionStatus::on);
    inputs.catalogLoadState = CatalogLoadState::failed;
    const ProtectionCardModel failed = protectionCardModel(inputs);
    // Fatal, because the comparisons below mean little without a failure message.
    ASSERT_TRUE(failed.catalogFailure);
    EXPECT_EQ(failed.catalogFailure, catalogLoadFailureMessage());
    // A catalog failure is read out as its own plain text, without the "Protection: title. detail"
    // form that the on state uses below.
    EXPECT_EQ(failed.accessibleLabel, catalogLoadFailureMessage().plainText());
    EXPECT_EQ(failed.buttonHint, QStringLiteral("Loads the list of AI services again"));

    const ProtectionCardModel on = protectionCardModel(ready(ProtectionStatus::on));
    EXPECT_FALSE(on.catalogFailure);
    EXPECT_EQ(on.accessibleLabel,
        QStringLiteral("Protection: Blocking is on. ") + platformText(PlatformText::blockingOnDetail));
    EXPECT_EQ(protectionCardModel(ready(ProtectionStatus::off, Kind::awaitingApproval)).buttonHint,
        platformText(PlatformText::openSettingsHint));
}

TEST_F(ProtectionCardView, ButtonFollowsTheModelAndEmitsItsAction)
{
    ProtectionCard card(protectionCardModel(ready(ProtectionStatus::off)));
    card.resize(360, 400);
    card.show();
    QSignalSpy enable(&card, &ProtectionCard::enableRequested);
    QSignalSpy retry(&card, &ProtectionCard::retryRequested);

    ASSERT_TRUE(card.actionButton());
    // The click goes through the real button, so this covers the wiring from button to signal as
    // well as the model.
    QTest::mouseClick(card.actionButton(), Qt::LeftButton, {}, card.actionButton()->rect().center());
    EXPECT_EQ(enable.count(), 1);

    card.setModel(protectionCardModel(with(ready(ProtectionStatus::off), [](auto& i) { i.enabling = true; })));
    EXPECT_FALSE(card.actionButton()->isEnabled());
    EXPECT_EQ(card.actionButton()->accessibleName(), QStringLiteral("Turning on…"));
    // A disabled button swallows the click, so the count stays at 1 and enabling cannot be
    // requested twice.
    QTest::mouseClick(card.actionButton(), Qt::LeftButton, {}, card.actionButton()->rect().center());
    EXPECT_EQ(enable.count(), 1);

    // The same click now has to emit the other signal. Protection is off here too, so a card that
    // still followed the old action would raise the enable count to 2.
    auto failed = ready(ProtectionStatus::off);
    failed.catalogLoadState = CatalogLoadState::failed;
    card.setModel(protectionCardModel(failed));
    QTest::mouseClick(card.actionButton(), Qt::LeftButton, {}, card.actionButton()->rect().center());
    EXPECT_EQ(retry.count(), 1);
    EXPECT_EQ(enable.count(), 1);

    card.setModel(protectionCardModel(ready(ProtectionStatus::connecting)));
    // Connecting has no action, so there is no button at all. Callers must expect null and ask for
    // the button again after each setModel.
    EXPECT_EQ(card.actionButton(), nullptr);
}

TEST_F(ProtectionCardView, StatisticsShowTheBlockedServiceCountAsABareInteger)
{
    auto inputs = ready(ProtectionStatus::on);
    // Total and blocked count differ, so showing the wrong one fails. Four digits are the fewest
    // that a locale would group, as in "1,234".
    inputs.vendorCount = 1240;
    inputs.blockedVendorCount = 1234;
    ProtectionCard card(protectionCardModel(inputs));
    QStringList texts;
    for (const QLabel* label : card.findChildren<QLabel*>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("1234")));
    EXPECT_TRUE(texts.contains(QStringLiteral("AI services blocked")));

    // The two statistics line up from the top, also when one label wraps and the other does not.
    card.resize(360, card.heightForWidth(360));
    card.show();
    // The layout runs in the event loop, and label positions mean nothing before that.
    QApplication::processEvents();
    // Positions are mapped to the card, because labels may sit in different parents and their own
    // y values could not be compared. A missing label gives -1.
    const auto top = [&card](const QString& text) {
        for (const QLabel* label : card.findChildren<QLabel*>()) {
            if (label->text() == text)
                return label->mapTo(&card, QPoint(0, 0)).y();
        }
        return -1;
    };
    // Without this check two missing labels would both give -1 and pass as lined up.
    ASSERT_GE(top(QStringLiteral("1234")), 0);
    EXPECT_EQ(top(QStringLiteral("1234")), top(QStringLiteral("On-device")));
    EXPECT_EQ(top(QStringLiteral("AI services blocked")), top(platformText(PlatformText::nothingLeaves)));
}

TEST_F(ProtectionCardView, RingTurnsWhileConnectingAndStandsStillWithReducedMotion)
{
    // SetUp made animations instant, which would hide the motion this test measures.
    ViewEnvironment::current().setInstantAnimations(false);
    VirtualClock clock;
    ViewEnvironment::current().setClock(&clock);
    for (const bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion);
        ViewEnvironment::current().setReduceMotion(reduceMotion);
        ProtectionCard card(protectionCardModel(ready(ProtectionStatus::on)));
        card.show();
        EXPECT_EQ(card.findChild<SpinningRing*>(), nullptr);

        card.setModel(protectionCardModel(ready(ProtectionStatus::connecting)));
        auto* ring = card.findChild<SpinningRing*>();
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(ring->angle(), 0);
        // A quarter of a turn is 360 / 4 = 90 degrees; with reduced motion the ring is still
        // created but stays at 0.
        clock.advance(SpinningRing::kTurn / 4);
        EXPECT_DOUBLE_EQ(ring->angle(), reduceMotion ? 0 : 90);

        card.setModel(protectionCardModel(ready(ProtectionStatus::on)));
        // The ring must be gone when setModel returns, as no events are processed in between.
        EXPECT_EQ(card.findChild<SpinningRing*>(), nullptr);
    }
}

TEST_F(ProtectionCardView, AChangeGrowsTheCardToItsNewHeightAndJumpsThereUnderReducedMotion)
{
    ViewEnvironment::current().setInstantAnimations(false);
    VirtualClock clock;
    ViewEnvironment::current().setClock(&clock);
    const ProtectionCardModel connecting = protectionCardModel(ready(ProtectionStatus::connecting));
    const ProtectionCardModel refused
        = protectionCardModel(with(ready(ProtectionStatus::off), [](auto& i) { i.vpnPermissionDenied = true; }));
    for (const bool reduceMotion : {false, true}) {
        SCOPED_TRACE(reduceMotion);
        ViewEnvironment::current().setReduceMotion(reduceMotion);
        ProtectionCard card(connecting);
        card.resize(360, card.heightForWidth(360));
        card.show();
        // Measured before the change, as the height the growth starts from.
        const int low = card.heightForWidth(360);

        card.setModel(refused);
        // A card built directly with the new model has no earlier state to animate from, so it
        // gives the final height at once.
        const int high = ProtectionCard(refused).heightForWidth(360);
        // The wide margin leaves room for a height strictly between the two when the animation is
        // partly done.
        ASSERT_GT(high, low + 40); // the banner and the button came
        if (reduceMotion) {
            EXPECT_EQ(card.heightForWidth(360), high);
            continue;
        }
        // The new model is already set, but the height has to start from the old value, or the
        // card would jump.
        EXPECT_EQ(card.heightForWidth(360), low);
        clock.advance(std::chrono::milliseconds(125));
        const int halfway = card.heightForWidth(360);
        EXPECT_GT(halfway, low);
        EXPECT_LT(halfway, high);
        // 125 + 200 = 325 ms in total, by which time the growth must have ended exactly at the
        // final height.
        clock.advance(std::chrono::milliseconds(200));
        EXPECT_EQ(card.heightForWidth(360), high);
    }
}
