#include "agent/session/system_extension_state.h"

#include "core/kit/build_settings.h"

using namespace Qt::StringLiterals;

namespace vantrel {

QString systemExtensionErrorMessage(const DaemonServiceError& error)
{
    switch (error.code) {
    case DaemonServiceError::Code::notInstalled:
    case DaemonServiceError::Code::wrongBuild:
        return u"This copy of Vantrel AI Blocker is damaged. Download it again from "_s
            + QLatin1String(build::kMakerDomain) + u"."_s;
    case DaemonServiceError::Code::authorizationDismissed:
        return u"Setting up the network extension was interrupted. Try again."_s;
    case DaemonServiceError::Code::notAuthorized:
        return u"An administrator needs to allow Vantrel’s network extension on this Mac."_s;
    case DaemonServiceError::Code::helperFailed:
        break;
    }
    return error.description;
}

} // namespace vantrel
