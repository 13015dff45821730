/*
 * Answers the model queries from values set directly in its public fields; an unset field or an
 * identifier without an entry gives none.
 */
#pragma once

#include "platform/hardware_model/hardware_model_source.h"

#include <QMap>

namespace vantrel {

class FakeHardwareModelSource final : public HardwareModelSource
{
public:
    std::optional<QByteArray> product;
    std::optional<QByteArray> model;
    // Marketing names by model identifier.
    QMap<QString, QString> marketingNames;

    std::optional<QByteArray> productName() const override { return product; }
    std::optional<QByteArray> hardwareModel() const override { return model; }
    std::optional<QString> marketingName(const QString& identifier) const override
    {
        // An identifier mapped to an empty name gives that empty name; only a missing key gives
        // none.
        const auto it = marketingNames.constFind(identifier);
        if (it == marketingNames.constEnd())
            return std::nullopt;
        return *it;
    }
};

} // namespace vantrel
