/*
 * Chooses the title, detail, pill text, tone and action for a protection state.
 * `protectionPresentation` asks in a fixed order: the catalog while it isn't ready, then the
 * system extension, then the tunnel status, and the first with something to say decides. These are
 * pure functions of their arguments apart from the platform texts they look up, and the colour is
 * left to `toneColor`.
 */
#include "agent/views/popover/protection_presentation.h"

#include "agent/session/platform_texts.h"

namespace vantrel {

namespace {

using Tone = ProtectionPresentation::Tone;
using Action = ProtectionPresentation::Action;

QString offDetail()
{
    return platformText(PlatformText::protectionOffDetail);
}

} // namespace

// An empty result means the extension has nothing to report and the tunnel status decides. Only a
// failed activation looks at `status`; activating, a pending approval and a needed restart win
// over a running tunnel too.
std::optional<ProtectionPresentation> ProtectionPresentation::forExtensionState(
    const SystemExtensionState& extensionState, ProtectionStatus status)
{
    switch (extensionState.kind) {
    case SystemExtensionState::Kind::activating:
        return ProtectionPresentation {platformText(PlatformText::installingService),
            QStringLiteral("Setting up Vantrel’s on-device filter."), QStringLiteral("Starting"), Tone::brand,
            Action::none};
    case SystemExtensionState::Kind::awaitingApproval:
        return ProtectionPresentation {platformText(PlatformText::approvalTitle),
            platformText(PlatformText::approvalDetail), QStringLiteral("Needs approval"), Tone::brand,
            Action::openSystemSettings};
    case SystemExtensionState::Kind::rebootRequired:
        return ProtectionPresentation {QStringLiteral("Restart to finish setup"),
            platformText(PlatformText::restartDetail), QStringLiteral("Restart needed"), Tone::muted, Action::none};
    case SystemExtensionState::Kind::failed:
        // A running tunnel outranks an activation that failed earlier.
        if (status == ProtectionStatus::on)
            return std::nullopt;
        // The detail is the text carried by the extension state, and the action lets the user
        // start the enabling again.
        return ProtectionPresentation {QStringLiteral("Protection couldn’t start"), extensionState.text,
            QStringLiteral("Not enabled"), Tone::danger, Action::enableProtection};
    case SystemExtensionState::Kind::unknown:
    case SystemExtensionState::Kind::activated:
        break;
    }
    return std::nullopt;
}

// Covers the states in which the extension needs no mention. `lastError` is read only for an
// unavailable tunnel, where a general message stands in when there is none.
ProtectionPresentation ProtectionPresentation::forStatus(
    ProtectionStatus status, const std::optional<QString>& lastError, bool hasVendors)
{
    switch (status) {
    // Leaves the switch for the return at the end, which also gives the function a result for a
    // value outside the enumeration.
    case ProtectionStatus::off:
        break;
    case ProtectionStatus::connecting:
        return {QStringLiteral("Starting protection"), QStringLiteral("Setting up on-device blocking."),
            QStringLiteral("Starting"), Tone::brand, Action::none};
    case ProtectionStatus::on:
        // Without vendors there are no figures to show, so blocking is reported as on with no
        // action.
        return {QStringLiteral("Blocking is on"), platformText(PlatformText::blockingOnDetail),
            QStringLiteral("Blocking on"), Tone::success, hasVendors ? Action::showStats : Action::none};
    case ProtectionStatus::stopping:
        // Keeps the enable action while stopping, so the button stays in its place; whether it can
        // be pressed is settled by the card's model.
        return {
            QStringLiteral("Stopping"), offDetail(), QStringLiteral("Stopping"), Tone::muted, Action::enableProtection};
    case ProtectionStatus::unavailable:
        return {QStringLiteral("Protection is unavailable"),
            lastError.value_or(platformText(PlatformText::vpnConfigurationFailed)), QStringLiteral("Unavailable"),
            Tone::muted, Action::none};
    }
    return {QStringLiteral("Turn on protection"), offDetail(), QStringLiteral("Not enabled"), Tone::muted,
        Action::enableProtection};
}

// Muted shares the final return, so an unexpected value also gets the quiet colour.
BrandColor toneColor(ProtectionPresentation::Tone tone)
{
    switch (tone) {
    case Tone::success:
        return BrandColor::Success;
    case Tone::brand:
        return BrandColor::Brand;
    case Tone::danger:
        return BrandColor::Danger;
    case Tone::muted:
        break;
    }
    return BrandColor::InkMuted;
}

// With a ready catalog, a failed extension and the status `on`, the extension step yields nothing
// and the result is "Blocking is on". With the status `off` the same failure gives "Protection
// couldn’t start".
ProtectionPresentation protectionPresentation(CatalogLoadState catalog, const SystemExtensionState& extensionState,
    ProtectionStatus status, const std::optional<QString>& lastError, bool hasVendors)
{
    switch (catalog) {
    case CatalogLoadState::loading:
        return {QStringLiteral("Loading AI services"), QStringLiteral("Downloading the list of sites to block."),
            QStringLiteral("Loading"), Tone::brand, Action::none};
    case CatalogLoadState::failed:
        // The detail stays empty because the card's model supplies a styled failure message in its
        // place.
        return {QStringLiteral("Couldn't load AI services"), QString(), QStringLiteral("Not ready"), Tone::danger,
            Action::retryCatalog};
    case CatalogLoadState::ready:
        break;
    }
    // The order matters: asked first, the tunnel status would answer "Turn on protection" while
    // the extension still waits for approval.
    if (auto presentation = ProtectionPresentation::forExtensionState(extensionState, status))
        return *std::move(presentation);
    return ProtectionPresentation::forStatus(status, lastError, hasVendors);
}

} // namespace vantrel
