/*
 * Converts access requests between JSON and structs and provides what a list of them needs: tab
 * names, duration labels, the request path, merging of pages and the lookup of a host's vendor.
 * One set of tab texts serves both for parsing a tab and for the status filter, so a changed text
 * affects both. Times stay text until a comparison parses them, which means that a malformed time
 * shows up there and not while decoding. The cache functions store the same JSON form in the
 * shared suite.
 */
#include "agent/session/device_access_request.h"

#include "core/kit/json.h"
#include "core/kit/rfc3339.h"
#include "core/shared_suite.h"

#include <QSet>
#include <QUrl>

namespace vantrel {

namespace {

// An absent value leaves no key in the object, rather than a JSON null.
void insertOptional(QJsonObject& object, QLatin1StringView key, const std::optional<QString>& value)
{
    if (value)
        object.insert(key, *value);
}

} // namespace

DeviceAccessRequest DeviceAccessRequest::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value);
    // The values are assigned by position, so these reads must follow the order of the struct's
    // fields. Neighbouring fields share a type, and a swapped pair would still compile.
    return DeviceAccessRequest {
        json::requireString(object, QLatin1StringView("id")),
        json::requireString(object, QLatin1StringView("hostname")),
        json::requireString(object, QLatin1StringView("duration")),
        json::requireString(object, QLatin1StringView("status")),
        json::optionalString(object, QLatin1StringView("justification")),
        json::requireString(object, QLatin1StringView("requestedAt")),
        json::optionalString(object, QLatin1StringView("grantExpiresAt")),
        json::optionalString(object, QLatin1StringView("resolvedAt")),
    };
}

QJsonObject DeviceAccessRequest::toJson() const
{
    QJsonObject object {
        {QLatin1StringView("id"), id},
        {QLatin1StringView("hostname"), hostname},
        {QLatin1StringView("duration"), duration},
        {QLatin1StringView("status"), status},
        {QLatin1StringView("requestedAt"), requestedAt},
    };
    insertOptional(object, QLatin1StringView("justification"), justification);
    insertOptional(object, QLatin1StringView("grantExpiresAt"), grantExpiresAt);
    insertOptional(object, QLatin1StringView("resolvedAt"), resolvedAt);
    return object;
}

AccessRequestPage AccessRequestPage::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value);
    return AccessRequestPage {
        json::arrayOf<DeviceAccessRequest>(json::requireArray(object, QLatin1StringView("items"))),
        json::optionalString(object, QLatin1StringView("nextCursor")),
    };
}

QString rawValue(AccessRequestTab tab)
{
    switch (tab) {
    case AccessRequestTab::all:
        return QStringLiteral("all");
    case AccessRequestTab::pending:
        return QStringLiteral("pending");
    case AccessRequestTab::approved:
        return QStringLiteral("approved");
    case AccessRequestTab::denied:
        return QStringLiteral("denied");
    }
    // Every enumerator returns above. A new tab needs its own case, because reaching this point is
    // undefined behaviour.
    Q_UNREACHABLE();
}

std::optional<AccessRequestTab> accessRequestTab(const QString& raw)
{
    // Searching through rawValue keeps both directions in step, but a tab is found only if
    // kAccessRequestTabs lists it. The match is case-sensitive: "Approved" gives no tab.
    for (const AccessRequestTab tab : kAccessRequestTabs) {
        if (rawValue(tab) == raw)
            return tab;
    }
    return std::nullopt;
}

std::optional<QString> statusQuery(AccessRequestTab tab)
{
    if (tab == AccessRequestTab::all)
        return std::nullopt;
    return rawValue(tab);
}

QString accessRequestDurationLabel(const QString& code)
{
    static const std::pair<QLatin1StringView, QLatin1StringView> kLabels[] = {
        {QLatin1StringView("15m"), QLatin1StringView("15 minutes")},
        {QLatin1StringView("30m"), QLatin1StringView("30 minutes")},
        {QLatin1StringView("1h"), QLatin1StringView("1 hour")},
        {QLatin1StringView("2h"), QLatin1StringView("2 hours")},
        {QLatin1StringView("4h"), QLatin1StringView("4 hours")},
        {QLatin1StringView("1d"), QLatin1StringView("1 day")},
        {QLatin1StringView("permanent"), QLatin1StringView("Permanent")},
    };
    for (const auto& [known, label] : kLabels) {
        if (code == known)
            return label;
    }
    return code;
}

QString accessRequestsPath(const std::optional<QString>& status, const std::optional<QString>& cursor, int limit)
{
    // Values are encoded so that only unreserved characters stay raw: a "+" in a cursor would otherwise
    // reach the service as a space.
    QString path = QStringLiteral("/api/device/access-requests?limit=") + QString::number(limit);
    const auto append = [&](QLatin1StringView name, const std::optional<QString>& value) {
        if (value && !value->isEmpty())
            path += QLatin1Char('&') + name + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(*value));
    };
    // For status "pending", cursor "a+b" and limit 20 the result is
    // "/api/device/access-requests?limit=20&status=pending&cursor=a%2Bb".
    append(QLatin1StringView("status"), status);
    append(QLatin1StringView("cursor"), cursor);
    return path;
}

std::optional<QDateTime> parseAPIDate(const QString& text)
{
    return rfc3339::parse(text, rfc3339::Fraction::allowed);
}

bool isResolvedSince(const DeviceAccessRequest& request, const QDateTime& since)
{
    // A pending or unknown status is turned away before its time is looked at, even if it carries
    // one.
    if (request.status != QLatin1String("approved") && request.status != QLatin1String("denied"))
        return false;
    if (!request.resolvedAt)
        return false;
    const auto resolved = parseAPIDate(*request.resolvedAt);
    // A time that does not parse counts as not resolved instead of raising an error.
    return resolved && *resolved > since;
}

std::optional<QDateTime> readBadgeSeenAt(const QSettings& defaults)
{
    const QString key = QStringLiteral("vantrel.accessRequests.badgeSeenAt");
    // A missing value would convert to 0 and read as the start of 1970, so absence is reported
    // separately.
    if (!defaults.contains(key))
        return std::nullopt;
    const double seconds = defaults.value(key).toDouble();
    // Seconds may carry a fraction, which is kept to the millisecond: 1700000000.25 becomes
    // 1700000000250. Rounding avoids losing a millisecond to binary fractions.
    return QDateTime::fromMSecsSinceEpoch(qRound64(seconds * 1000.0), Qt::UTC);
}

QList<DeviceAccessRequest> loadCachedAccessRequests(const DefaultsSuite* suite)
{
    return readSharedJSONArray<DeviceAccessRequest>(suite_keys::kAccessRequestsJSON, suite)
        .value_or(QList<DeviceAccessRequest>());
}

void saveCachedAccessRequests(const QList<DeviceAccessRequest>& requests, DefaultsSuite* suite)
{
    writeSharedJSONArray(requests, suite_keys::kAccessRequestsJSON, suite);
}

QList<DeviceAccessRequest> appendingNewRequests(
    const QList<DeviceAccessRequest>& existing, const QList<DeviceAccessRequest>& page)
{
    QSet<QString> ids;
    for (const DeviceAccessRequest& request : existing)
        ids.insert(request.id);
    QList<DeviceAccessRequest> out = existing;
    for (const DeviceAccessRequest& request : page) {
        if (ids.contains(request.id))
            continue;
        // Recording the id while appending is what drops a second copy within the same page:
        // existing a, b and page b, c, c give a, b, c.
        ids.insert(request.id);
        out.append(request);
    }
    return out;
}

std::optional<AiVendor> vendorForHostname(const QList<AiVendor>& vendors, const QString& hostname)
{
    if (auto owner = vendorOwningHost(vendors, hostname))
        return owner;
    // Reached only when no vendor's hosts cover the name. The input is trimmed and lowercased, so
    // " Example.COM " finds the main domain "example.com", and the earliest vendor in the list
    // wins.
    const QString host = hostname.trimmed().toLower();
    for (const AiVendor& vendor : vendors) {
        if (vendor.mainDomain.toLower() == host)
            return vendor;
    }
    return std::nullopt;
}

} // namespace vantrel
