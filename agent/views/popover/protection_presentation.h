#pragma once

#include "agent/session/catalog_load_state.h"
#include "agent/session/protection_status.h"
#include "agent/session/system_extension_state.h"
#include "agent/views/popover/design_tokens.h"

#include <QString>

#include <optional>

namespace vantrel {

// What the protection card shows for one combination of the catalog, the system service, the tunnel, its
// last failure and whether any AI service is known: a headline, its explanation, the pill's word, the
// tone of the card's accents and the one action it offers.
struct ProtectionPresentation
{
    enum class Tone { success, brand, muted, danger };
    enum class Action { none, retryCatalog, enableProtection, openSystemSettings, showStats };

    QString title;
    QString detail;
    QString pill;
    Tone tone = Tone::muted;
    Action action = Action::none;

    bool operator==(const ProtectionPresentation&) const = default;

    // The system service's own row, or none when its state leaves the word to the tunnel.
    static std::optional<ProtectionPresentation> forExtensionState(
        const SystemExtensionState& extensionState, ProtectionStatus status);
    static ProtectionPresentation forStatus(
        ProtectionStatus status, const std::optional<QString>& lastError, bool hasVendors);
};

BrandColor toneColor(ProtectionPresentation::Tone tone);

// The catalog first, then the system service, then the tunnel: the first that has something to say wins.
ProtectionPresentation protectionPresentation(CatalogLoadState catalog, const SystemExtensionState& extensionState,
    ProtectionStatus status, const std::optional<QString>& lastError, bool hasVendors);

} // namespace vantrel
