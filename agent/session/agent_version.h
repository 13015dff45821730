#pragma once

#include "core/kit/build_settings.h"

#include <QString>

namespace vantrel {

// The agent's short version string, "1.0" when the build has none.
inline QString agentShortVersion()
{
    const QString version = QString::fromUtf8(build::kShortVersion);
    return version.isEmpty() ? QStringLiteral("1.0") : version;
}

} // namespace vantrel
