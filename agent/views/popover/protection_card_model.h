#pragma once

#include "agent/session/catalog_load_state.h"
#include "agent/session/protection_status.h"
#include "agent/session/system_extension_state.h"
#include "agent/views/popover/protection_presentation.h"

#include <QString>

#include <optional>

namespace vantrel {

class AppSession;

// The session's and the tunnel manager's values the protection card reads, and its own flag.
struct ProtectionCardInputs
{
    CatalogLoadState catalogLoadState = CatalogLoadState::loading;
    qsizetype vendorCount = 0;
    // The services with at least one blocked host after the last evaluation.
    qsizetype blockedVendorCount = 0;
    bool isRefreshingCatalog = false;
    ProtectionStatus status = ProtectionStatus::off;
    SystemExtensionState extensionState;
    std::optional<QString> lastError;
    bool vpnPermissionDenied = false;
    // From a press of the enable button until the tunnel manager's enable call returns.
    bool enabling = false;
};

ProtectionCardInputs protectionCardInputs(const AppSession& session, bool enabling);

// Everything the protection card draws, settled from its inputs.
struct ProtectionCardModel
{
    enum class Banner { none, vpnRequired, lastError };
    enum class ActionArea { none, progress, retry, enable, openSettings, stats };

    ProtectionPresentation presentation;
    ProtectionStatus status = ProtectionStatus::off;
    // Stands under the headline in place of the detail while the catalog failed.
    std::optional<StyledText> catalogFailure;
    Banner banner = Banner::none;
    // The last error, for `Banner::lastError`.
    QString errorLine;
    ActionArea actionArea = ActionArea::none;
    QString buttonTitle;
    bool buttonEnabled = false;
    QString buttonHint;
    // For the statistics row.
    qsizetype blockedVendorCount = 0;
    QString accessibleLabel;

    bool operator==(const ProtectionCardModel&) const = default;
};

ProtectionCardModel protectionCardModel(const ProtectionCardInputs& inputs);

} // namespace vantrel
