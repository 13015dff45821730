/*
 * Turns the state of the session and the tunnel manager into the model the card draws.
 * `protectionCardInputs` takes a snapshot, and `protectionCardModel` works from that alone: it
 * gets the presentation first, then settles the accessible label and the banner, and last lets the
 * presentation's action choose the action area and its button.
 */
#include "agent/views/popover/protection_card_model.h"

#include "agent/session/app_session.h"
#include "agent/session/platform_texts.h"
#include "agent/session/tunnel_manager.h"

#include <QCoreApplication>

namespace vantrel {

namespace {

using Action = ProtectionPresentation::Action;
using ActionArea = ProtectionCardModel::ActionArea;

QString tr(const char* text)
{
    return QCoreApplication::translate("ProtectionCard", text);
}

// A running enable comes first, so a second attempt after a failure reads "Turning on…" and not
// "Try again".
QString enableButtonTitle(const ProtectionCardInputs& inputs)
{
    if (inputs.enabling)
        return QStringLiteral("Turning on…");
    if (inputs.vpnPermissionDenied || inputs.extensionState.kind == SystemExtensionState::Kind::failed)
        return QStringLiteral("Try again");
    return QStringLiteral("Enable protection");
}

// Reads `model.presentation`, which must be set before the call. Fields a case leaves alone keep
// their defaults, so areas without a button have an empty title and a disabled state.
void applyAction(ProtectionCardModel& model, const ProtectionCardInputs& inputs)
{
    switch (model.presentation.action) {
    case Action::none:
        // No action still shows progress while the catalog loads or the extension activates. A
        // connecting tunnel or a needed restart leaves the area empty.
        if (inputs.catalogLoadState == CatalogLoadState::loading
            || inputs.extensionState.kind == SystemExtensionState::Kind::activating)
            model.actionArea = ActionArea::progress;
        return;
    case Action::retryCatalog:
        model.actionArea = ActionArea::retry;
        model.buttonTitle = inputs.isRefreshingCatalog ? QStringLiteral("Trying…") : QStringLiteral("Try again");
        model.buttonEnabled = !inputs.isRefreshingCatalog;
        model.buttonHint = tr("Loads the list of AI services again");
        return;
    case Action::enableProtection:
        model.actionArea = ActionArea::enable;
        model.buttonTitle = enableButtonTitle(inputs);
        model.buttonEnabled
            = !inputs.enabling && TunnelManager::canEnableProtection(inputs.status, inputs.extensionState);
        return;
    case Action::openSystemSettings:
        model.actionArea = ActionArea::openSettings;
        model.buttonTitle = platformText(PlatformText::openSettingsTitle);
        model.buttonEnabled = true;
        model.buttonHint = platformText(PlatformText::openSettingsHint);
        return;
    case Action::showStats:
        model.actionArea = ActionArea::stats;
        return;
    }
}

} // namespace

ProtectionCardInputs protectionCardInputs(const AppSession& session, bool enabling)
{
    const TunnelManager& tunnel = session.tunnel();
    // The values are matched to the struct's fields by position. The two counts have the same
    // type, so swapping them would still compile.
    return {session.catalogLoadState(), session.vendors().size(), session.blockedVendorCount(),
        session.isRefreshingCatalog(), tunnel.status(), tunnel.extensionState(), tunnel.lastError(),
        tunnel.vpnPermissionDenied(), enabling};
}

// Default inputs describe a loading catalog, so a card without a session gets "Loading AI
// services" and the progress row.
ProtectionCardModel protectionCardModel(const ProtectionCardInputs& inputs)
{
    ProtectionCardModel model;
    model.presentation = protectionPresentation(
        inputs.catalogLoadState, inputs.extensionState, inputs.status, inputs.lastError, inputs.vendorCount > 0);
    model.status = inputs.status;
    model.blockedVendorCount = inputs.blockedVendorCount;

    if (inputs.catalogLoadState == CatalogLoadState::failed) {
        model.catalogFailure = catalogLoadFailureMessage();
        model.accessibleLabel = model.catalogFailure->plainText();
    } else {
        // Both texts go into one `arg` call, so a "%1" inside an error text is not taken for a
        // placeholder.
        model.accessibleLabel
            = QStringLiteral("Protection: %1. %2").arg(model.presentation.title, model.presentation.detail);
    }

    // While the tunnel is unavailable its last error is the detail already.
    if (inputs.vpnPermissionDenied) {
        // A denied VPN permission hides the last error, as there is room for one banner.
        model.banner = ProtectionCardModel::Banner::vpnRequired;
    } else if (inputs.lastError && inputs.status != ProtectionStatus::unavailable) {
        model.banner = ProtectionCardModel::Banner::lastError;
        model.errorLine = *inputs.lastError;
    }

    applyAction(model, inputs);
    return model;
}

} // namespace vantrel
