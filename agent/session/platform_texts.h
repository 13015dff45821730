#pragma once

#include <QString>

namespace vantrel {

// The user texts that name what a user of this desktop really sees: this computer, the administrator
// password prompt, the DNS filter service, the tray and the package manager. They read differently on every
// platform, so they live in one table; every other text is worded the same everywhere and stays where it is
// used. Log lines and the values sent to the service are not user texts and never come from here.
enum class PlatformText {
    // The session's messages.
    serviceUnreachable,
    unlinked,
    managedSetupFailed,
    enrollmentTokenRejected,
    serviceSetupInterrupted,
    serviceNotAuthorized,
    serviceSetupFailed,
    vpnSubsystemUnreachable,
    // A part of the package is missing or does not match: "%1" the maker's web domain.
    damagedInstallation,

    // Why an uninstall stopped before it removed anything, and what to do; the title of that message.
    uninstallStoppedTitle,
    uninstallDismissed,
    uninstallNotAuthorized,
    uninstallNotInstalled,
    uninstallFailed,
    // The uninstaller could not be started from the menu.
    uninstallerNotStarted,

    // The label the computer suggests for itself when it is linked: "%1" the distribution, "%2" the model.
    deviceLabel,
    deviceLabelWithoutModel,
    // The model name when the firmware names none.
    unknownModelName,

    // Protection: the popover's card and the set-up card after linking.
    installingService,
    approvalTitle,
    approvalDetail,
    approvalShortDetail,
    approvalStep1,
    approvalStep2,
    approvalStep3,
    approvalStep4,
    restartDetail,
    protectionOffDetail,
    setupOffDetail,
    blockingOnDetail,
    setupBlockingOnDetail,
    setupUnavailableDetail,
    vpnConfigurationFailed,
    vpnRequiredMessage,
    openSettingsTitle,
    openSettingsHint,
    nothingLeaves,

    // The popover's notices and its finish-set-up card.
    finishSetupText,
    conflictTitle,
    conflictMessage,
    conflictSwitchHint,
    managedMissingName,
    managedMissingIdentity,
    managedSetupWaiting,
    managedSetupRunning,

    // Pairing.
    linkHeading,
    linkedHeading,
    linkSubtitle,
    linkedSubtitle,
    pairingHint,

    // The welcome pages and their illustrations.
    suiteText,
    thisComputerTitle,
    suiteAccessibleText,
    onThisComputer,
    blockedAnsweredHere,
    blackholeAccessibleText,
    proControlText,
    proControlAccessibleText,
};

inline constexpr int kPlatformTextCount = int(PlatformText::proControlAccessibleText) + 1;

QString platformText(PlatformText text);

} // namespace vantrel
