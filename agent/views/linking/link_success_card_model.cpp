/*
 * Decides what the set-up card says and offers, without widgets or stored state. The text comes
 * from the extension's state when that has something to report, and otherwise from the protection
 * status. The banner or error line and the buttons are then chosen separately, each by its own
 * order of precedence. Those orders settle inputs that hold at the same time, such as a link
 * conflict during approval.
 */
#include "agent/views/linking/link_success_card_model.h"

#include "agent/session/platform_texts.h"
#include "agent/session/tunnel_manager.h"

#include <QCoreApplication>

namespace vantrel {

namespace {

struct Step
{
    QString title;
    QString detail;
};

// An empty result means that the extension has nothing to report, and the protection status
// supplies the text instead.
std::optional<Step> extensionStep(const SystemExtensionState& state)
{
    switch (state.kind) {
    case SystemExtensionState::Kind::failed:
        return Step {QStringLiteral("Protection couldn’t start"), state.text};
    case SystemExtensionState::Kind::activating:
        return Step {
            platformText(PlatformText::installingService), QStringLiteral("Setting up Vantrel’s on-device filter.")};
    case SystemExtensionState::Kind::awaitingApproval:
        return Step {platformText(PlatformText::approvalTitle), platformText(PlatformText::approvalShortDetail)};
    case SystemExtensionState::Kind::rebootRequired:
        return Step {QStringLiteral("Restart to finish setup"), platformText(PlatformText::restartDetail)};
    case SystemExtensionState::Kind::unknown:
    case SystemExtensionState::Kind::activated:
        break;
    }
    return std::nullopt;
}

// Off and stopping leave the switch and share the "One more step" text at the end.
Step statusStep(ProtectionStatus status)
{
    switch (status) {
    case ProtectionStatus::off:
    case ProtectionStatus::stopping:
        break;
    case ProtectionStatus::connecting:
        return {QStringLiteral("Starting protection"),
            QStringLiteral("Setting up on-device blocking. This window will close on its own.")};
    case ProtectionStatus::on:
        return {QStringLiteral("Blocking is on"), platformText(PlatformText::setupBlockingOnDetail)};
    case ProtectionStatus::unavailable:
        return {QStringLiteral("Setup complete"), platformText(PlatformText::setupUnavailableDetail)};
    }
    return {QStringLiteral("One more step"), platformText(PlatformText::setupOffDetail)};
}

// A running request outranks an earlier failure: the title is "Turning on…" even while
// vpnPermissionDenied is still set.
QString primaryButtonTitle(const LinkSuccessCardInputs& inputs, bool enabling)
{
    if (enabling)
        return QStringLiteral("Turning on…");
    if (inputs.vpnPermissionDenied || inputs.extensionState.kind == SystemExtensionState::Kind::failed)
        return QStringLiteral("Try again");
    return QStringLiteral("Turn on protection");
}

} // namespace

QStringList extensionApprovalSteps()
{
    return {platformText(PlatformText::approvalStep1), platformText(PlatformText::approvalStep2),
        platformText(PlatformText::approvalStep3), platformText(PlatformText::approvalStep4)};
}

// Index 0 with the text "Open" gives "Step 1: Open". The step is filled in last, so a "%1" within
// its own text stays as it is.
QString numberedStepAccessibleText(int index, const QString& step)
{
    return QCoreApplication::translate("NumberedSteps", "Step %1: %2").arg(index + 1).arg(step);
}

LinkSuccessCardModel linkSuccessCardModel(const LinkSuccessCardInputs& inputs, bool enabling)
{
    using Kind = SystemExtensionState::Kind;
    const bool awaitingApproval = inputs.extensionState.kind == Kind::awaitingApproval;

    LinkSuccessCardModel model;
    // The extension wins over the status: if it failed while the status is connecting, the title
    // is "Protection couldn’t start". The argument of value_or is evaluated either way, which
    // costs little as statusStep has no side effects.
    const Step step = extensionStep(inputs.extensionState).value_or(statusStep(inputs.status));
    model.title = step.title;
    model.detail = step.detail;
    if (awaitingApproval)
        model.steps = extensionApprovalSteps();

    // The banner takes the place of the error line, so lastError is not shown while permission is
    // denied. It is also left out when the status is unavailable.
    if (inputs.vpnPermissionDenied)
        model.showsVpnRequiredBanner = true;
    else if (inputs.lastError && inputs.status != ProtectionStatus::unavailable)
        model.errorText = inputs.lastError;

    const LinkSuccessButton notNow {QStringLiteral("Not now"), LinkSuccessAction::notNow};
    // The first match wins. A conflict leaves both buttons and the countdown empty, even when
    // approval is also pending.
    if (inputs.linkConflict) {
        model.showsConflictNotice = true;
    } else if (awaitingApproval) {
        model.primary
            = LinkSuccessButton {platformText(PlatformText::openSettingsTitle), LinkSuccessAction::openSystemSettings};
        model.secondary = notNow;
    } else if (TunnelManager::canEnableProtection(inputs.status, inputs.extensionState)) {
        // While a request runs, this button stays in place but disabled, and "Not now" remains
        // usable.
        model.primary
            = LinkSuccessButton {primaryButtonTitle(inputs, enabling), LinkSuccessAction::turnOnProtection, !enabling};
        model.secondary = notNow;
    } else {
        // "Done" carries the notNow action, so both titles lead to the same callback.
        model.primary = LinkSuccessButton {QStringLiteral("Done"), LinkSuccessAction::notNow};
        // A value of 5 gives "Closing in 5s…"; zero, a negative or an absent value gives no line.
        if (inputs.linkCloseIn && *inputs.linkCloseIn >= 1)
            model.countdown = QStringLiteral("Closing in %1s…").arg(*inputs.linkCloseIn);
    }
    return model;
}

} // namespace vantrel
