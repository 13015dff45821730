/*
 * Fills a platform text with the distribution name and, when the firmware gives one, the model;
 * the overload without arguments gathers both from this computer.
 */
#include "agent/session/device_label.h"

#include "agent/session/device_model_name.h"
#include "agent/session/platform_texts.h"
#include "platform/hardware_model/sysfs_hardware_model_source.h"
#include "platform/os_release/os_release.h"

namespace vantrel {

QString deviceLabel(const QString& distribution, const std::optional<QString>& model)
{
    if (!model)
        return platformText(PlatformText::deviceLabelWithoutModel).arg(distribution);
    // Both values go into one call, so a "%2" inside the distribution name is not replaced by the
    // model.
    return platformText(PlatformText::deviceLabel).arg(distribution, *model);
}

QString deviceLabel()
{
    return deviceLabel(distributionName(), knownDeviceModelName(SysfsHardwareModelSource()));
}

} // namespace vantrel
