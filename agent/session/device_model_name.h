#pragma once

#include "platform/hardware_model/hardware_model_source.h"

#include <QString>

#include <optional>

namespace vantrel {

// The computer's human-readable model name: at most 64 characters, never empty ("Computer" when the
// firmware names no model). Sent with device authorization and managed enrollment. Keeps no state;
// callable from any thread.
QString deviceModelName();
QString deviceModelName(const HardwareModelSource& source);
// The same, or none when the firmware names no model.
std::optional<QString> knownDeviceModelName(const HardwareModelSource& source);

// The steps it is made of.
std::optional<QString> readProductName(const HardwareModelSource& source);
QString readHardwareModel(const HardwareModelSource& source);
std::optional<QString> marketingNameForModel(const HardwareModelSource& source, const QString& model);

} // namespace vantrel
