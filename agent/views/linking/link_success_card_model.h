#pragma once

#include "agent/session/protection_status.h"
#include "agent/session/system_extension_state.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

// The published values of the session and its tunnel manager that the protection set-up card shows.
struct LinkSuccessCardInputs
{
    ProtectionStatus status = ProtectionStatus::off;
    SystemExtensionState extensionState;
    std::optional<QString> lastError;
    bool vpnPermissionDenied = false;
    bool linkConflict = false;
    std::optional<int> linkCloseIn;
};

enum class LinkSuccessAction {
    openSystemSettings,
    turnOnProtection,
    notNow,
};

struct LinkSuccessButton
{
    QString title;
    LinkSuccessAction action;
    bool enabled = true;

    bool operator==(const LinkSuccessButton&) const = default;
};

struct LinkSuccessCardModel
{
    QString title;
    QString detail;
    // The steps at the administrator password prompt; empty unless the service waits for approval.
    QStringList steps;
    bool showsVpnRequiredBanner = false;
    // A failure text shown in the danger colour.
    std::optional<QString> errorText;
    // The link-conflict notice stands in place of every button.
    bool showsConflictNotice = false;
    std::optional<LinkSuccessButton> primary;
    std::optional<LinkSuccessButton> secondary;
    // The auto-close line under "Done".
    std::optional<QString> countdown;

    bool operator==(const LinkSuccessCardModel&) const = default;
};

// `enabling`: a turn-on request started from the card is running.
LinkSuccessCardModel linkSuccessCardModel(const LinkSuccessCardInputs& inputs, bool enabling);

// The steps that allow the DNS filter service at the administrator password prompt.
QStringList extensionApprovalSteps();

// The accessible text of the step at `index` (from 0).
QString numberedStepAccessibleText(int index, const QString& step);

} // namespace vantrel
