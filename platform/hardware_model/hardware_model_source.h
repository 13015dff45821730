#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vantrel {

// Where the computer's model name comes from. Texts are handed up as the firmware stores them (a
// terminating zero or line break included); cleaning them up is the caller's business.
class HardwareModelSource
{
public:
    virtual ~HardwareModelSource() = default;

    // The human-readable product name that the firmware declares, or none.
    virtual std::optional<QByteArray> productName() const = 0;
    // The hardware model identifier, or none.
    virtual std::optional<QByteArray> hardwareModel() const = 0;
    // The marketing name of a model identifier, or none.
    virtual std::optional<QString> marketingName(const QString& model) const = 0;
};

} // namespace vantrel
