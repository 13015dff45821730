#pragma once

#include "core/ai_vendor.h"
#include "platform/defaults/defaults_suite.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSettings>
#include <QString>

#include <optional>

namespace vantrel {

// One access request as the service sends it and the cache keeps it. Times stay text; `parseAPIDate`
// reads them where they are used. `status` is kept as it comes.
struct DeviceAccessRequest
{
    QString id;
    QString hostname;
    QString duration;
    QString status;
    std::optional<QString> justification;
    QString requestedAt;
    std::optional<QString> grantExpiresAt;
    std::optional<QString> resolvedAt;

    static DeviceAccessRequest fromJson(const QJsonValue& value);
    QJsonObject toJson() const;
    bool operator==(const DeviceAccessRequest&) const = default;
};

// One page of the request list.
struct AccessRequestPage
{
    QList<DeviceAccessRequest> items;
    std::optional<QString> nextCursor;

    static AccessRequestPage fromJson(const QJsonValue& value);
    bool operator==(const AccessRequestPage&) const = default;
};

// The tabs of the request list, in the order they are shown.
enum class AccessRequestTab { all, pending, approved, denied };

inline constexpr AccessRequestTab kAccessRequestTabs[]
    = {AccessRequestTab::all, AccessRequestTab::pending, AccessRequestTab::approved, AccessRequestTab::denied};

QString rawValue(AccessRequestTab tab);
std::optional<AccessRequestTab> accessRequestTab(const QString& rawValue);
// The "status" that the tab asks the list for; none for `all`.
std::optional<QString> statusQuery(AccessRequestTab tab);

// "15 minutes" for "15m" and so on; a code not in the table is returned as it is.
QString accessRequestDurationLabel(const QString& code);

// "/api/device/access-requests?limit=…[&status=…][&cursor=…]"; an empty status or cursor is left out, and
// only unreserved characters of the values stay raw.
QString accessRequestsPath(const std::optional<QString>& status, const std::optional<QString>& cursor, int limit);

// An internet date-time with or without fractional seconds; none when it is neither.
std::optional<QDateTime> parseAPIDate(const QString& text);

// Approved or denied strictly after `since`, by a `resolvedAt` that parses.
bool isResolvedSince(const DeviceAccessRequest& request, const QDateTime& since);

// The standard-defaults key "vantrel.accessRequests.badgeSeenAt" (seconds since 1970).
std::optional<QDateTime> readBadgeSeenAt(const QSettings& defaults);

// The cached list under "accessRequestsJSON" in the app-group suite. Anything unreadable loads as the
// empty list; without a suite nothing is read or written.
QList<DeviceAccessRequest> loadCachedAccessRequests(const DefaultsSuite* suite);
void saveCachedAccessRequests(const QList<DeviceAccessRequest>& requests, DefaultsSuite* suite);

// `existing` followed by the page's items whose ids are new; a repeated new id is taken once, and
// nothing already listed is updated.
QList<DeviceAccessRequest> appendingNewRequests(
    const QList<DeviceAccessRequest>& existing, const QList<DeviceAccessRequest>& page);

// The vendor whose hosts cover `hostname`, else the first whose main domain equals it (case-insensitive).
std::optional<AiVendor> vendorForHostname(const QList<AiVendor>& vendors, const QString& hostname);

} // namespace vantrel
