#pragma once

#include <QString>

#include <optional>

namespace vantrel {

// The label the computer suggests for itself when it is linked: "<distribution> computer on <model>", or
// "<distribution> computer" when the firmware names no model.
QString deviceLabel(const QString& distribution, const std::optional<QString>& model);
// The same for this computer, from os-release and the firmware.
QString deviceLabel();

} // namespace vantrel
