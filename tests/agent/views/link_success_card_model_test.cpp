/*
 * Checks the pure function that turns protection status, extension state, errors and an enabling
 * flag into the setup card shown after linking. Most of the work is one table: inputs() builds a
 * base state, with() adjusts a copy of it, and an Expected value lists what the card should show.
 * Two smaller tests cover what the table leaves out, namely the detail text and the exact approval
 * steps.
 */
#include "agent/session/platform_texts.h"
#include "agent/views/linking/link_success_card_model.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

using Kind = SystemExtensionState::Kind;
using Status = ProtectionStatus;

const QString kFailure = QStringLiteral("The DNS filter service could not be installed.");
const QString kVpnError = QStringLiteral("The VPN configuration could not be saved.");

// What one row expects of the model. The defaults mean "not shown", so a row can stop after the
// last field that matters to it.
struct Expected
{
    QString title;
    bool steps = false;
    bool vpnBanner = false;
    std::optional<QString> error;
    bool conflict = false;
    // Empty means that the card shows no main button, as when the conflict notice takes its place.
    std::optional<LinkSuccessButton> primary;
    bool notNow = false;
    std::optional<QString> countdown;
};

struct Case
{
    const char* name;
    LinkSuccessCardInputs inputs;
    // Kept apart from the inputs because it is passed as a separate argument: it tells whether a
    // turn-on request is under way.
    bool enabling;
    Expected expected;
};

LinkSuccessButton button(const char* title, LinkSuccessAction action, bool enabled = true)
{
    return {QString::fromUtf8(title), action, enabled};
}

// Shares its action with "Not now"; the title alone tells the two apart, so both dismiss the card
// in the same way.
const LinkSuccessButton kDone = button("Done", LinkSuccessAction::notNow);
const LinkSuccessButton kTurnOn = button("Turn on protection", LinkSuccessAction::turnOnProtection);
const LinkSuccessButton kTryAgain = button("Try again", LinkSuccessAction::turnOnProtection);
// Built during static initialisation, before a test body runs, so platformText has to work without
// a QApplication. The same goes for the two texts below.
const LinkSuccessButton kOpenSettings {
    platformText(PlatformText::openSettingsTitle), LinkSuccessAction::openSystemSettings};
const QString kInstalling = platformText(PlatformText::installingService);
const QString kApproval = platformText(PlatformText::approvalTitle);

LinkSuccessCardInputs inputs(Status status, SystemExtensionState extension = Kind::activated)
{
    LinkSuccessCardInputs in;
    in.status = status;
    in.extensionState = extension;
    return in;
}

// Takes the inputs by value and returns the changed copy, so a row can set extra fields and still
// be a single expression.
LinkSuccessCardInputs with(LinkSuccessCardInputs in, std::function<void(LinkSuccessCardInputs&)> change)
{
    change(in);
    return in;
}

} // namespace

TEST(LinkSuccessCardModel, Table)
{
    // The countdown text appears from 1 upwards: 7 gives "Closing in 7s…", while 0 gives none.
    // Without a conflict, the extension's state picks the title ahead of the status while
    // protection is off, and "Not now" is offered where the user still has something to do.
    const Case cases[] = {
        {"extension installing", inputs(Status::off, Kind::activating), false,
            {kInstalling, false, false, {}, false, kDone}},
        {"extension awaiting approval", inputs(Status::off, Kind::awaitingApproval), false,
            {kApproval, true, false, {}, false, kOpenSettings, true}},
        {"activated and off", inputs(Status::off), false,
            {QStringLiteral("One more step"), false, false, {}, false, kTurnOn, true}},
        {"nothing asked yet and off", inputs(Status::off, Kind::unknown), false,
            {QStringLiteral("One more step"), false, false, {}, false, kTurnOn, true}},
        {"stopping", inputs(Status::stopping), false,
            {QStringLiteral("One more step"), false, false, {}, false, kTurnOn, true}},
        {"connecting", inputs(Status::connecting), false,
            {QStringLiteral("Starting protection"), false, false, {}, false, kDone}},
        {"on with the countdown running", with(inputs(Status::on), [](auto& in) { in.linkCloseIn = 7; }), false,
            {QStringLiteral("Blocking is on"), false, false, {}, false, kDone, false,
                QStringLiteral("Closing in 7s…")}},
        {"on with the countdown at 1", with(inputs(Status::on), [](auto& in) { in.linkCloseIn = 1; }), false,
            {QStringLiteral("Blocking is on"), false, false, {}, false, kDone, false,
                QStringLiteral("Closing in 1s…")}},
        {"on with the countdown at 0", with(inputs(Status::on), [](auto& in) { in.linkCloseIn = 0; }), false,
            {QStringLiteral("Blocking is on"), false, false, {}, false, kDone}},
        {"activation failed", inputs(Status::off, SystemExtensionState::failed(kFailure)), false,
            {QStringLiteral("Protection couldn’t start"), false, false, {}, false, kTryAgain, true}},
        {"VPN refused with an error too",
            with(inputs(Status::off),
                [](auto& in) {
                    // With both set, the banner wins: the error text stays empty and the main
                    // button becomes "Try again". The same error without the refusal is shown as
                    // text and leaves "Turn on protection" in place.
                    in.vpnPermissionDenied = true;
                    in.lastError = kVpnError;
                }),
            false, {QStringLiteral("One more step"), false, true, {}, false, kTryAgain, true}},
        {"error while off", with(inputs(Status::off), [](auto& in) { in.lastError = kVpnError; }), false,
            {QStringLiteral("One more step"), false, false, kVpnError, false, kTurnOn, true}},
        {"error while unavailable", with(inputs(Status::unavailable), [](auto& in) { in.lastError = kVpnError; }),
            false, {QStringLiteral("Setup complete"), false, false, {}, false, kDone}},
        {"restart required", inputs(Status::off, Kind::rebootRequired), false,
            {QStringLiteral("Restart to finish setup"), false, false, {}, false, kDone}},
        {"conflict while awaiting approval",
            with(inputs(Status::off, Kind::awaitingApproval), [](auto& in) { in.linkConflict = true; }), false,
            {kApproval, true, false, {}, true}},
        {"conflict while on with the countdown",
            with(inputs(Status::on),
                [](auto& in) {
                    // A conflict removes both buttons and the countdown, so the 5 seconds set here
                    // must not show up, but the title still follows the status.
                    in.linkConflict = true;
                    in.linkCloseIn = 5;
                }),
            false, {QStringLiteral("Blocking is on"), false, false, {}, true}},
        {"turning on", inputs(Status::off), true,
            {QStringLiteral("One more step"), false, false, {}, false,
                button("Turning on…", LinkSuccessAction::turnOnProtection, false), true}},
        {"turning on again after a refusal", with(inputs(Status::off), [](auto& in) { in.vpnPermissionDenied = true; }),
            true,
            {QStringLiteral("One more step"), false, true, {}, false,
                button("Turning on…", LinkSuccessAction::turnOnProtection, false), true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LinkSuccessCardModel model = linkSuccessCardModel(c.inputs, c.enabling);
        EXPECT_EQ(model.title, c.expected.title);
        // The table records merely whether there are steps; their wording and order are checked in
        // the approval test.
        EXPECT_EQ(!model.steps.isEmpty(), c.expected.steps);
        EXPECT_EQ(model.showsVpnRequiredBanner, c.expected.vpnBanner);
        // A failed activation expects nothing here, because its message goes into the detail text
        // instead.
        EXPECT_EQ(model.errorText, c.expected.error);
        EXPECT_EQ(model.showsConflictNotice, c.expected.conflict);
        EXPECT_EQ(model.primary, c.expected.primary);
        // Compares the whole button, so its action and enabled state are checked along with the
        // title. It stays usable while a request is under way.
        EXPECT_EQ(model.secondary,
            c.expected.notNow ? std::optional(button("Not now", LinkSuccessAction::notNow)) : std::nullopt);
        EXPECT_EQ(model.countdown, c.expected.countdown);
    }
}

TEST(LinkSuccessCardModel, DetailFollowsTheStepAndAFailureShowsItsMessage)
{
    // The extension's own failure message replaces the standard detail, so the user reads the
    // actual reason.
    EXPECT_EQ(
        linkSuccessCardModel(inputs(Status::off, SystemExtensionState::failed(kFailure)), false).detail, kFailure);
    EXPECT_EQ(linkSuccessCardModel(inputs(Status::unavailable), false).detail,
        platformText(PlatformText::setupUnavailableDetail));
    EXPECT_EQ(
        linkSuccessCardModel(inputs(Status::on), false).detail, platformText(PlatformText::setupBlockingOnDetail));
}

TEST(LinkSuccessCardModel, ApprovalListsThePasswordPromptStepsInOrder)
{
    const QStringList steps = linkSuccessCardModel(inputs(Status::off, Kind::awaitingApproval), false).steps;
    EXPECT_EQ(steps,
        (QStringList {platformText(PlatformText::approvalStep1), platformText(PlatformText::approvalStep2),
            platformText(PlatformText::approvalStep3), platformText(PlatformText::approvalStep4)}));
    // The index counts from 0 while the spoken number counts from 1, so index 3 is read out as
    // "Step 4: ".
    EXPECT_EQ(numberedStepAccessibleText(3, steps[3]), QStringLiteral("Step 4: ") + steps[3]);
}
