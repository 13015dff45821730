#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

// One AI service of the catalog. Its hosts are compared trimmed and lower-cased wherever they are compared.
struct AiVendor
{
    QString id;
    QString name;
    QString mainDomain;
    QStringList hosts;
    QString logoUrl;
    std::optional<bool> featured;
    // Hosts blocked only while the organization switch named by the key is on.
    std::optional<QMap<QString, QStringList>> conditionalHosts;

    bool isFeatured() const { return featured.value_or(false); }

    static AiVendor fromJson(const QJsonValue& value);
    QJsonObject toJson() const;

    bool operator==(const AiVendor&) const = default;
};

// The "data" member of the catalog reply.
struct AiVendorListResponse
{
    QList<AiVendor> vendors;

    static AiVendorListResponse fromJson(const QJsonValue& value);
};

// Featured vendors first in their received order, then the rest by name (localized, case-insensitive,
// stable). Without any featured vendor the received order stands.
QList<AiVendor> orderedVendors(const QList<AiVendor>& vendors);

// The vendors whose "name mainDomain" contains the trimmed, lower-cased query, in display order.
QList<AiVendor> filteredVendors(const QList<AiVendor>& vendors, const QString& query);

// The id of the last featured vendor, when the list also holds a vendor that is not featured.
std::optional<QString> lastFeaturedVendorID(const QList<AiVendor>& vendors);

// The vendor with the longest host that equals `host` or is a parent domain of it; the first on a tie.
std::optional<AiVendor> vendorOwningHost(const QList<AiVendor>& vendors, const QString& host);

} // namespace vantrel
