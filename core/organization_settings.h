#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>

namespace vantrel {

// The organization's named switches. A switch is on only when its name is present with the value true.
struct OrganizationSettings
{
    QMap<QString, bool> flags;

    bool isOn(const QString& name) const { return flags.value(name, false); }

    // Lenient: any value that is not an object of Booleans gives empty flags; never throws.
    static OrganizationSettings fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    bool operator==(const OrganizationSettings&) const = default;
};

// Stands in wherever no settings are cached: "blockGoogle" off.
OrganizationSettings defaultOrganizationSettings();

} // namespace vantrel
