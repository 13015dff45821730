/*
 * Opens the defaults by explicit path, giving each caller a new shared QSettings.
 */
#include "agent/session/standard_defaults.h"

#include "core/kit/paths.h"

namespace vantrel {

std::shared_ptr<QSettings> openStandardDefaults()
{
    return std::make_shared<QSettings>(paths::userConfigDir() + QStringLiteral("/defaults.ini"), QSettings::IniFormat);
}

} // namespace vantrel
