#pragma once

#include "platform/hardware_model/hardware_model_source.h"

namespace vantrel {

// The model name from firmware tables: the device tree's "model" as the product name (boards and
// computers that boot from a device tree), the DMI product name as the hardware model (none when the
// firmware left one of its fill-in texts there), and the DMI vendor with the product name (for Lenovo, the
// product version; for Apple, the product family alone) as its marketing name.
class SysfsHardwareModelSource final : public HardwareModelSource
{
public:
    // `root` prefixes every path; tests point it at a folder of fixture files.
    explicit SysfsHardwareModelSource(QString root = QStringLiteral("/"));

    std::optional<QByteArray> productName() const override;
    std::optional<QByteArray> hardwareModel() const override;
    std::optional<QString> marketingName(const QString& model) const override;

private:
    std::optional<QByteArray> read(const char* relativePath) const;
    // A DMI text field, trimmed; none when absent or one of the firmware's fill-in texts.
    std::optional<QString> dmiField(const char* name) const;

    QString m_root;
};

} // namespace vantrel
