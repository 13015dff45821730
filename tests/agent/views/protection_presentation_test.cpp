/*
 * Checks the function that reduces catalog state, extension state, tunnel status, last error and
 * the presence of services to one presentation. Each possible outcome is written once as a
 * constant, and a table maps inputs to the expected constant. The rows show the precedence: the
 * catalog decides first, then the extension, and the tunnel status only when neither has claimed
 * the result. Whole presentations are compared, so a wrong text, tone or action fails the row.
 */
#include "agent/session/platform_texts.h"
#include "agent/views/popover/protection_presentation.h"

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

using Tone = ProtectionPresentation::Tone;
using Action = ProtectionPresentation::Action;
using Kind = SystemExtensionState::Kind;

// Constants in one source file are initialised from top to bottom, so kOffDetail and kFailure must
// stay above the presentations that copy them.
const QString kOffDetail = platformText(PlatformText::protectionOffDetail);
const QString kFailure = QStringLiteral("The filter service could not be installed.");
const QString kLastError = QStringLiteral("The VPN configuration is invalid.");

const ProtectionPresentation kLoading {QStringLiteral("Loading AI services"),
    QStringLiteral("Downloading the list of sites to block."), QStringLiteral("Loading"), Tone::brand, Action::none};
// The detail is empty here, and the comparison is exact: the title has a straight apostrophe,
// while kActivating and kExtensionFailed have curly ones.
const ProtectionPresentation kCatalogFailed {QStringLiteral("Couldn't load AI services"), QString(),
    QStringLiteral("Not ready"), Tone::danger, Action::retryCatalog};
const ProtectionPresentation kActivating {platformText(PlatformText::installingService),
    QStringLiteral("Setting up Vantrel’s on-device filter."), QStringLiteral("Starting"), Tone::brand, Action::none};
const ProtectionPresentation kApproval {platformText(PlatformText::approvalTitle),
    platformText(PlatformText::approvalDetail), QStringLiteral("Needs approval"), Tone::brand,
    Action::openSystemSettings};
const ProtectionPresentation kRestart {QStringLiteral("Restart to finish setup"),
    platformText(PlatformText::restartDetail), QStringLiteral("Restart needed"), Tone::muted, Action::none};
const ProtectionPresentation kExtensionFailed {QStringLiteral("Protection couldn’t start"), kFailure,
    QStringLiteral("Not enabled"), Tone::danger, Action::enableProtection};
const ProtectionPresentation kOff {QStringLiteral("Turn on protection"), kOffDetail, QStringLiteral("Not enabled"),
    Tone::muted, Action::enableProtection};
const ProtectionPresentation kConnecting {QStringLiteral("Starting protection"),
    QStringLiteral("Setting up on-device blocking."), QStringLiteral("Starting"), Tone::brand, Action::none};
const ProtectionPresentation kOn {QStringLiteral("Blocking is on"), platformText(PlatformText::blockingOnDetail),
    QStringLiteral("Blocking on"), Tone::success, Action::showStats};
// Stopping shares its detail and its enable action with kOff; only the title and the short status
// text differ.
const ProtectionPresentation kStopping {
    QStringLiteral("Stopping"), kOffDetail, QStringLiteral("Stopping"), Tone::muted, Action::enableProtection};
// This detail is the fallback for when no error is known; a last error takes its place.
const ProtectionPresentation kUnavailable {QStringLiteral("Protection is unavailable"),
    platformText(PlatformText::vpnConfigurationFailed), QStringLiteral("Unavailable"), Tone::muted, Action::none};

// Both fields are replaced, so a caller that changes one must pass the other back, as with(kOn,
// kOn.detail, Action::none) does.
ProtectionPresentation with(ProtectionPresentation p, QString detail, Action action)
{
    p.detail = std::move(detail);
    p.action = action;
    return p;
}

} // namespace

TEST(ProtectionPresentationTable, EveryCombinationSettlesOnOneRow)
{
    struct Case
    {
        const char* name;
        CatalogLoadState catalog;
        SystemExtensionState extension;
        ProtectionStatus status;
        // An empty value means no error. The error rows show that it changes the result only when
        // the tunnel is unavailable and the extension has not failed.
        std::optional<QString> lastError;
        bool hasVendors;
        ProtectionPresentation expected;
    };
    const auto ready = CatalogLoadState::ready;
    const auto failed = SystemExtensionState::failed(kFailure);
    // An extension that is activating or awaiting approval hides even a running tunnel, and a
    // needed restart hides a connecting one. A failed extension is weaker: with the tunnel on the
    // result is kOn, but with it off or unavailable the result is kExtensionFailed. In that last
    // case the detail is the extension's message and not kLastError. Unknown and activated
    // extensions claim nothing, so the tunnel status decides.
    const Case cases[] = {
        {"loading hides the tunnel", CatalogLoadState::loading, Kind::activated, ProtectionStatus::on, {}, true,
            kLoading},
        {"loading hides the extension", CatalogLoadState::loading, Kind::awaitingApproval, ProtectionStatus::off, {},
            false, kLoading},
        {"catalog failed hides blocking", CatalogLoadState::failed, Kind::activated, ProtectionStatus::on, {}, true,
            kCatalogFailed},
        {"catalog failed hides an extension failure", CatalogLoadState::failed, failed, ProtectionStatus::off,
            kLastError, false, kCatalogFailed},
        {"activating while on", ready, Kind::activating, ProtectionStatus::on, {}, true, kActivating},
        {"approval while on", ready, Kind::awaitingApproval, ProtectionStatus::on, {}, true, kApproval},
        {"reboot whatever the tunnel", ready, Kind::rebootRequired, ProtectionStatus::connecting, {}, true, kRestart},
        {"extension failed while on", ready, failed, ProtectionStatus::on, {}, true, kOn},
        {"extension failed while off", ready, failed, ProtectionStatus::off, {}, true, kExtensionFailed},
        {"extension failure beats unavailable", ready, failed, ProtectionStatus::unavailable, kLastError, true,
            kExtensionFailed},
        {"unknown falls to the tunnel", ready, Kind::unknown, ProtectionStatus::off, {}, false, kOff},
        {"activated falls to the tunnel", ready, Kind::activated, ProtectionStatus::off, {}, true, kOff},
        {"connecting", ready, Kind::activated, ProtectionStatus::connecting, {}, true, kConnecting},
        {"on with services", ready, Kind::activated, ProtectionStatus::on, {}, true, kOn},
        {"on without services", ready, Kind::activated, ProtectionStatus::on, {}, false,
            with(kOn, kOn.detail, Action::none)},
        {"stopping", ready, Kind::activated, ProtectionStatus::stopping, {}, true, kStopping},
        {"unavailable without an error", ready, Kind::activated, ProtectionStatus::unavailable, {}, true, kUnavailable},
        {"unavailable shows its error", ready, Kind::unknown, ProtectionStatus::unavailable, kLastError, true,
            with(kUnavailable, kLastError, Action::none)},
        {"an error leaves off alone", ready, Kind::activated, ProtectionStatus::off, kLastError, true, kOff},
        {"an error leaves connecting alone", ready, Kind::activated, ProtectionStatus::connecting, kLastError, true,
            kConnecting},
        {"an error leaves on alone", ready, Kind::activated, ProtectionStatus::on, kLastError, true, kOn},
        {"an error leaves stopping alone", ready, Kind::activated, ProtectionStatus::stopping, kLastError, true,
            kStopping},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The check is not fatal, so a wrong row does not hide the ones after it.
        EXPECT_EQ(protectionPresentation(c.catalog, c.extension, c.status, c.lastError, c.hasVendors), c.expected);
    }
}
