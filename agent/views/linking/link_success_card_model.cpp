#include "agent/views/linking/link_success_card_model.h"

#include "agent/session/tunnel_manager.h"

#include <QCoreApplication>

namespace vantrel {

namespace {

struct Step
{
    QString title;
    QString detail;
};

std::optional<Step> extensionStep(const SystemExtensionState& state)
{
    switch (state.kind) {
    case SystemExtensionState::Kind::failed:
        return Step {QStringLiteral("Protection couldn’t start"), state.text};
    case SystemExtensionState::Kind::activating:
        return Step {QStringLiteral("Installing the network extension"),
            QStringLiteral("Setting up Vantrel’s on-device filter.")};
    case SystemExtensionState::Kind::awaitingApproval:
        return Step {QStringLiteral("Allow Vantrel in System Settings"),
            QStringLiteral("macOS needs your OK to run Vantrel’s network extension.")};
    case SystemExtensionState::Kind::rebootRequired:
        return Step {QStringLiteral("Restart to finish setup"),
            QStringLiteral("macOS will finish installing Vantrel’s network extension after you restart this Mac.")};
    case SystemExtensionState::Kind::unknown:
    case SystemExtensionState::Kind::activated:
        break;
    }
    return std::nullopt;
}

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
        return {QStringLiteral("Blocking is on"),
            QStringLiteral(
                "Known AI apps and websites are now blocked on this Mac. This window will close on its own.")};
    case ProtectionStatus::unavailable:
        return {QStringLiteral("Setup complete"),
            QStringLiteral("Protection could not start on this Mac yet. You can turn it on later from the menu bar.")};
    }
    return {QStringLiteral("One more step"),
        QStringLiteral(
            "macOS will ask you to allow Vantrel’s network extension, then a VPN configuration. Both run only "
            "on this Mac, and nothing you browse is sent to Vantrel.")};
}

QString primaryButtonTitle(const LinkSuccessCardInputs& inputs, bool enabling)
{
    if (enabling)
        return QStringLiteral("Turning on…");
    if (inputs.vpnPermissionDenied || inputs.extensionState.kind == SystemExtensionState::Kind::failed)
        return QStringLiteral("Try again");
    return QStringLiteral("Turn on protection");
}

} // namespace

QStringList extensionApprovalSteps(int platformMajorVersion)
{
    // The ampersands stand between no-break spaces so that neither name is split over two lines.
    if (platformMajorVersion >= 15) {
        return {QStringLiteral("Open System Settings → General → Login Items\u00A0&\u00A0Extensions."),
            QStringLiteral("Open Network Extensions."), QStringLiteral("Turn on Vantrel AI Blocker."),
            QStringLiteral("Enter an administrator password if asked.")};
    }
    return {QStringLiteral("Open System Settings → Privacy\u00A0&\u00A0Security."),
        QStringLiteral("Scroll to Security."),
        QStringLiteral("Click Allow next to the message about Vantrel AI Blocker."),
        QStringLiteral("Enter an administrator password if asked.")};
}

QString numberedStepAccessibleText(int index, const QString& step)
{
    return QCoreApplication::translate("NumberedSteps", "Step %1: %2").arg(index + 1).arg(step);
}

LinkSuccessCardModel linkSuccessCardModel(const LinkSuccessCardInputs& inputs, bool enabling, int platformMajorVersion)
{
    using Kind = SystemExtensionState::Kind;
    const bool awaitingApproval = inputs.extensionState.kind == Kind::awaitingApproval;

    LinkSuccessCardModel model;
    const Step step = extensionStep(inputs.extensionState).value_or(statusStep(inputs.status));
    model.title = step.title;
    model.detail = step.detail;
    if (awaitingApproval)
        model.steps = extensionApprovalSteps(platformMajorVersion);

    if (inputs.vpnPermissionDenied)
        model.showsVpnRequiredBanner = true;
    else if (inputs.lastError && inputs.status != ProtectionStatus::unavailable)
        model.errorText = inputs.lastError;

    const LinkSuccessButton notNow {QStringLiteral("Not now"), LinkSuccessAction::notNow};
    if (inputs.linkConflict) {
        model.showsConflictNotice = true;
    } else if (awaitingApproval) {
        model.primary
            = LinkSuccessButton {QStringLiteral("Open System Settings"), LinkSuccessAction::openSystemSettings};
        model.secondary = notNow;
    } else if (TunnelManager::canEnableProtection(inputs.status, inputs.extensionState)) {
        model.primary
            = LinkSuccessButton {primaryButtonTitle(inputs, enabling), LinkSuccessAction::turnOnProtection, !enabling};
        model.secondary = notNow;
    } else {
        model.primary = LinkSuccessButton {QStringLiteral("Done"), LinkSuccessAction::notNow};
        if (inputs.linkCloseIn && *inputs.linkCloseIn >= 1)
            model.countdown = QStringLiteral("Closing in %1s…").arg(*inputs.linkCloseIn);
    }
    return model;
}

} // namespace vantrel
