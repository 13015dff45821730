#include "agent/session/system_extension_state.h"

#include "agent/session/platform_texts.h"
#include "core/kit/build_settings.h"

using namespace Qt::StringLiterals;

namespace vantrel {

QString systemExtensionErrorMessage(const DaemonServiceError& error)
{
    switch (error.code) {
    case DaemonServiceError::Code::notInstalled:
    case DaemonServiceError::Code::wrongBuild:
        return platformText(PlatformText::damagedInstallation).arg(QLatin1String(build::kMakerDomain));
    case DaemonServiceError::Code::authorizationDismissed:
        return platformText(PlatformText::serviceSetupInterrupted);
    case DaemonServiceError::Code::notAuthorized:
        return platformText(PlatformText::serviceNotAuthorized);
    case DaemonServiceError::Code::helperFailed:
        break;
    }
    // The helper's own words (its status, pkexec that would not start) go to the crash report, not to the user.
    return platformText(PlatformText::serviceSetupFailed);
}

} // namespace vantrel
