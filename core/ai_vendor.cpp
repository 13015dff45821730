/*
 * Converts catalog vendors from and to JSON, and orders, searches and matches them in memory.
 * Decoding passes each member through the json helpers, and the reply's list is built by decoding
 * vendor by vendor. The list functions leave their input unchanged and return copies. A search
 * ends in the same ordering as the full list, so both follow one display rule.
 */
#include "core/ai_vendor.h"

#include "core/host_names.h"
#include "core/kit/json.h"

#include <QCollator>

#include <algorithm>

namespace vantrel {

namespace {

const QLatin1StringView kId("id");
const QLatin1StringView kName("name");
const QLatin1StringView kMainDomain("mainDomain");
const QLatin1StringView kHosts("hosts");
const QLatin1StringView kLogoUrl("logoUrl");
const QLatin1StringView kFeatured("featured");
const QLatin1StringView kConditionalHosts("conditionalHosts");

// An empty object gives an empty map, not none. toJson keeps the two apart, writing an empty
// object for the first and no member for the second.
std::optional<QMap<QString, QStringList>> decodeConditionalHosts(const QJsonObject& object)
{
    const auto value = json::optionalObject(object, kConditionalHosts);
    if (!value)
        return std::nullopt;
    QMap<QString, QStringList> out;
    for (auto it = value->begin(); it != value->end(); ++it) {
        QStringList hosts;
        for (const QJsonValue& host : json::toArray(it.value()))
            hosts.append(json::toString(host));
        out.insert(it.key(), hosts);
    }
    return out;
}

} // namespace

AiVendor AiVendor::fromJson(const QJsonValue& value)
{
    const QJsonObject o = json::toObject(value);
    // The values follow the order of AiVendor's fields. Several neighbours are strings, so a
    // swapped pair would still compile.
    return {json::requireString(o, kId), json::requireString(o, kName), json::requireString(o, kMainDomain),
        json::requireStringList(o, kHosts), json::requireString(o, kLogoUrl), json::optionalBool(o, kFeatured),
        decodeConditionalHosts(o)};
}

QJsonObject AiVendor::toJson() const
{
    QJsonObject o {{kId, id}, {kName, name}, {kMainDomain, mainDomain}, {kHosts, json::fromStringList(hosts)},
        {kLogoUrl, logoUrl}};
    // A stored false is written too; only an unset flag is left out, so that decoding the result
    // gives an equal vendor.
    if (featured)
        o.insert(kFeatured, *featured);
    if (conditionalHosts) {
        QJsonObject lists;
        for (auto it = conditionalHosts->begin(); it != conditionalHosts->end(); ++it)
            lists.insert(it.key(), json::fromStringList(it.value()));
        o.insert(kConditionalHosts, lists);
    }
    return o;
}

AiVendorListResponse AiVendorListResponse::fromJson(const QJsonValue& value)
{
    return {json::arrayOf<AiVendor>(json::requireValue(json::toObject(value), QLatin1StringView("vendors")))};
}

QList<AiVendor> orderedVendors(const QList<AiVendor>& vendors)
{
    // Without this return, the sort below would cover the whole list and lose the received order.
    if (std::none_of(vendors.begin(), vendors.end(), [](const AiVendor& v) { return v.isFeatured(); }))
        return vendors;
    QList<AiVendor> out;
    out.reserve(vendors.size());
    std::copy_if(
        vendors.begin(), vendors.end(), std::back_inserter(out), [](const AiVendor& v) { return v.isFeatured(); });
    // Index of the first vendor that is not featured. With a and d featured, C, a, B, d becomes a,
    // d, C, B here, rest is 2, and the sort gives a, d, B, C.
    const auto rest = out.size();
    std::copy_if(
        vendors.begin(), vendors.end(), std::back_inserter(out), [](const AiVendor& v) { return !v.isFeatured(); });
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(out.begin() + rest, out.end(),
        [&](const AiVendor& a, const AiVendor& b) { return collator.compare(a.name, b.name) < 0; });
    return out;
}

QList<AiVendor> filteredVendors(const QList<AiVendor>& vendors, const QString& query)
{
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty())
        return orderedVendors(vendors);
    QList<AiVendor> kept;
    // The joining space lets a query run from the end of the name into the domain. Hosts are not
    // searched.
    std::copy_if(vendors.begin(), vendors.end(), std::back_inserter(kept),
        [&](const AiVendor& v) { return (v.name + u' ' + v.mainDomain).toLower().contains(needle); });
    // Ordering looks at the matches alone: if no featured vendor matches, they stay in received
    // order instead of being sorted by name.
    return orderedVendors(kept);
}

std::optional<QString> lastFeaturedVendorID(const QList<AiVendor>& vendors)
{
    // Ordering keeps featured vendors in their relative order, so a received list and its ordered
    // form give the same id.
    const auto last = std::find_if(vendors.rbegin(), vendors.rend(), [](const AiVendor& v) { return v.isFeatured(); });
    const bool anyPlain
        = std::any_of(vendors.begin(), vendors.end(), [](const AiVendor& v) { return !v.isFeatured(); });
    if (last == vendors.rend() || !anyPlain)
        return std::nullopt;
    return last->id;
}

std::optional<AiVendor> vendorOwningHost(const QList<AiVendor>& vendors, const QString& host)
{
    const QString name = normalizedHostName(host);
    const AiVendor* owner = nullptr;
    qsizetype ownerLength = 0;
    for (const AiVendor& vendor : vendors) {
        for (const QString& vendorHost : vendor.hosts) {
            const QString listed = normalizedHostName(vendorHost);
            // Longer than the owner so far, so never empty.
            if (listed.size() > ownerLength && isNameOrSubdomain(name, listed)) {
                // Points into the caller's list, which stays unchanged during the search; the
                // vendor is copied only on return. For a.b.example.com, a listed example.com (11
                // characters) gives way to b.example.com (13).
                owner = &vendor;
                ownerLength = listed.size();
            }
        }
    }
    return owner ? std::optional<AiVendor>(*owner) : std::nullopt;
}

} // namespace vantrel
