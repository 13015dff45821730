/*
 * Converts the switches to and from a flat JSON object; what toJson writes, fromJson reads back
 * equal.
 */
#include "core/organization_settings.h"

namespace vantrel {

OrganizationSettings OrganizationSettings::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return {};
    const QJsonObject object = value.toObject();
    OrganizationSettings settings;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One value of another type discards the switches already read too: {"a": true, "b": 1}
        // gives no flags.
        if (!it.value().isBool())
            return {};
        settings.flags.insert(it.key(), it.value().toBool());
    }
    return settings;
}

QJsonObject OrganizationSettings::toJson() const
{
    QJsonObject object;
    for (auto it = flags.begin(); it != flags.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// Unlike empty flags, this names the switch, so the two compare unequal although isOn answers the
// same.
OrganizationSettings defaultOrganizationSettings()
{
    return {{{QStringLiteral("blockGoogle"), false}}};
}

} // namespace vantrel
