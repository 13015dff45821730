/*
 * Keeps the user-visible wording in one constant table and hands out a text by its enumerator.
 * Lookup goes by position: the enumerator's number is the index of its row, so the enumeration and
 * the rows have to change together. Two compile-time checks hold them in step, first the number of
 * rows and then their order, which lets platformText index directly without a search. The wording
 * is stored as UTF-16 literals and becomes a QString only when it is asked for. Long texts are
 * split into adjacent literals that the language joins as they stand, so the space at the end of a
 * piece is part of the sentence.
 */
#include "agent/session/platform_texts.h"

#include <utility>

namespace vantrel {

namespace {

using enum PlatformText;

// In the order of the enumeration; checked below.
constexpr std::pair<PlatformText, const char16_t*> kTexts[] = {
    {serviceUnreachable, u"Couldn’t reach Vantrel’s DNS filter service. Make sure protection is on, then try again."},
    {unlinked, u"This computer is no longer linked to Vantrel Pro."},
    {managedSetupFailed,
        u"Could not set up this computer automatically. Your administrator can check the Vantrel configuration."},
    {enrollmentTokenRejected,
        u"This computer’s enrollment token was rejected. Ask your administrator to re-push the Vantrel "
        u"configuration."},
    {serviceSetupInterrupted, u"Setting up the DNS filter service was interrupted. Try again."},
    {serviceNotAuthorized, u"An administrator needs to allow Vantrel’s DNS filter service on this computer."},
    {serviceSetupFailed,
        u"Vantrel’s DNS filter service could not be set up. Try again; if it keeps failing, reinstall the "
        u"vantrel-desktop-agent package."},
    {vpnSubsystemUnreachable,
        u"Could not talk to the VPN subsystem. Make sure the agent is installed from its package and its DNS "
        u"filter service is running."},
    {damagedInstallation,
        u"This copy of Vantrel AI Blocker is damaged. Reinstall the vantrel-desktop-agent package from %1."},

    {uninstallStoppedTitle, u"Vantrel AI Blocker was not uninstalled"},
    {uninstallDismissed,
        u"Uninstalling needs an administrator password, and none was entered, so nothing was removed. To "
        u"uninstall, choose Uninstall Vantrel… again and enter the password of an administrator account."},
    {uninstallNotAuthorized,
        u"Your account may not uninstall Vantrel AI Blocker, so nothing was removed. Ask an administrator to "
        u"uninstall it, or to remove the vantrel-desktop-agent package."},
    {uninstallNotInstalled,
        u"Vantrel AI Blocker is not installed as a package on this computer, so it cannot uninstall itself and "
        u"nothing was removed. Remove this copy the way it was installed."},
    {uninstallFailed,
        u"The package manager could not remove Vantrel AI Blocker; it may be busy with another installation. "
        u"Try again in a few minutes, or remove the vantrel-desktop-agent package with your package manager."},
    {uninstallerNotStarted,
        u"The uninstaller could not be started. Try again, or remove the vantrel-desktop-agent package with your "
        u"package manager."},

    {deviceLabel, u"%1 computer on %2"},
    {deviceLabelWithoutModel, u"%1 computer"},
    {unknownModelName, u"Computer"},

    {installingService, u"Installing the DNS filter service"},
    {approvalTitle, u"Allow Vantrel as an administrator"},
    {approvalDetail,
        u"Your system needs an administrator’s OK to run Vantrel’s DNS filter service. Find the window that asks "
        u"for an administrator password, check that it names Vantrel AI Blocker, and enter the password."},
    {approvalShortDetail, u"Your system needs an administrator’s OK to run Vantrel’s DNS filter service."},
    {approvalStep1, u"Find the window that asks for an administrator password."},
    {approvalStep2, u"Check that it names Vantrel AI Blocker."},
    {approvalStep3, u"Enter the password of an administrator account."},
    {approvalStep4, u"Confirm the prompt."},
    {restartDetail,
        u"Your system will finish installing Vantrel’s DNS filter service after you restart this computer."},
    {protectionOffDetail,
        u"Turning it on sets up Vantrel’s DNS filter service, which asks for an administrator password, and a VPN "
        u"configuration. Both run only on this computer, and nothing you browse is sent to Vantrel."},
    {setupOffDetail,
        u"Vantrel will set up its DNS filter service, which asks for an administrator password, then a VPN "
        u"configuration. Both run only on this computer, and nothing you browse is sent to Vantrel."},
    {blockingOnDetail, u"Known AI apps and websites are blocked on this computer, in most websites and apps."},
    {setupBlockingOnDetail,
        u"Known AI apps and websites are now blocked on this computer. This window will close on its own."},
    {setupUnavailableDetail,
        u"Protection could not start on this computer yet. You can turn it on later from the tray."},
    {vpnConfigurationFailed, u"This computer could not install the VPN configuration."},
    {vpnRequiredMessage, u"Vantrel will not work without this VPN configuration. Ask an administrator to allow it."},
    {openSettingsTitle, u"Open setup help"},
    {openSettingsHint, u"Opens the setup help, where you learn how to allow Vantrel's DNS filter service"},
    {nothingLeaves, u"Nothing leaves this computer"},

    {finishSetupText, u"Link this computer to Vantrel Pro to start blocking AI apps and websites."},
    {conflictTitle, u"This computer is already linked"},
    {conflictMessage,
        u"Another account on this computer linked it to a Vantrel Pro account, and that account’s rules apply to "
        u"everyone here. Switching to the account you just linked needs an administrator."},
    {conflictSwitchHint, u"Asks for an administrator, then links this computer to the new account"},
    {managedMissingName,
        u"The Vantrel configuration on this computer is missing a user name. Ask your administrator to update it."},
    {managedMissingIdentity,
        u"The Vantrel configuration on this computer is missing a user email or ID. Ask your administrator to "
        u"update it."},
    {managedSetupWaiting,
        u"Waiting for a connection to Vantrel. Setup continues on its own when this computer is back online."},
    {managedSetupRunning, u"Your administrator set up Vantrel on this computer. This takes a moment."},

    {linkHeading, u"Link this computer"},
    {linkedHeading, u"Computer linked"},
    {linkSubtitle,
        u"Open the link below in your browser, sign in to Vantrel Pro, and enter the code to assign this "
        u"computer."},
    {linkedSubtitle, u"This computer is connected to Vantrel Pro."},
    {pairingHint, u"Sign in if needed, then enter the code and assign this computer."},

    {suiteText,
        u"Vantrel stops AI tools before they can be used: browser extensions for Chrome, Edge, Firefox, and "
        u"Safari, plus apps for iPhone, iPad, and this computer. One Pro account, the same rules on every screen."},
    {thisComputerTitle, u"This computer"},
    {suiteAccessibleText, u"A laptop, a phone, and this computer, each protected by Vantrel"},
    {onThisComputer, u"On this computer"},
    {blockedAnsweredHere, u"Blocked — answered on this computer"},
    {blackholeAccessibleText,
        u"An AI website request stopped on this computer while an ordinary website loads normally"},
    {proControlText,
        u"This computer follows the policies on your Vantrel Pro account. Access requests let an admin allow a "
        u"tool for a set time, and every linked device keeps the same rules."},
    {proControlAccessibleText,
        u"Every AI tool is blocked on this computer. An approver on Vantrel Pro allows Gemini for one hour."},
};

// The array takes its size from its rows, so without this check a forgotten row would just make
// the table shorter. The expected count is the number of proControlAccessibleText plus one. That
// enumerator therefore has to stay the last one: one appended after it would not be counted, and
// its lookup would index past the rows.
static_assert(std::size(kTexts) == kPlatformTextCount);
// Equal counts do not reveal swapped rows, which would show the wrong message. If the first two
// rows changed places, kTexts[0].first would be `unlinked`, number 1, so the lambda would return
// false and the build would stop. A row entered twice is caught the same way, since its number can
// match only one index.
static_assert([] {
    // The loop may run to the enumeration's count because the assertion above ties that count to
    // the number of rows.
    for (int i = 0; i < kPlatformTextCount; ++i) {
        // Relies on the enumerators having no explicit values, so they number from 0 without
        // holes. Giving one a value of its own would break this match.
        if (int(kTexts[i].first) != i)
            return false;
    }
    return true;
}());

} // namespace

// Expects a declared enumerator; a number cast to the type from outside the table would index out
// of bounds. Placeholders come back unfilled, and the caller puts the values in, for example with
// QString::arg: `deviceLabel` with "A" and "B" becomes "A computer on B".
QString platformText(PlatformText text)
{
    // `deviceLabel` is number 15, so its text is kTexts[15].second. No length is passed, so
    // fromUtf16 reads up to the terminating null that each literal carries. It copies the
    // characters, so the caller may change the result without touching the table.
    return QString::fromUtf16(kTexts[int(text)].second);
}

} // namespace vantrel
