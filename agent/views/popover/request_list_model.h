#pragma once

#include "agent/session/device_access_request.h"
#include "agent/views/popover/design_tokens.h"
#include "core/ai_vendor.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vantrel {

// The session's request list as the section reads it.
struct RequestsSectionInputs
{
    QList<DeviceAccessRequest> requests;
    bool ready = false;
    std::optional<QString> cursor;
    bool loadingMore = false;
    bool loadingTab = false;
    AccessRequestTab tab = AccessRequestTab::all;
    QList<AiVendor> vendors;
};

struct RequestListRow
{
    DeviceAccessRequest request;
    // The catalog entry that covers the request's host, if any.
    std::optional<AiVendor> vendor;

    bool operator==(const RequestListRow&) const = default;
};

struct RequestsSectionModel
{
    // Exactly one of these fills the section below its filter.
    enum class Content { skeleton, empty, list };

    AccessRequestTab tab = AccessRequestTab::all;
    Content content = Content::skeleton;
    QString emptyTitle;
    QList<RequestListRow> rows;
    bool loadingMore = false;
    bool hasCursor = false;
};

RequestsSectionModel requestsSectionModel(const RequestsSectionInputs& inputs);

// "All", "Pending", "Approved", "Denied".
QString accessRequestTabTitle(AccessRequestTab tab);
QString requestsEmptyTitle(AccessRequestTab tab);

// A row that comes on screen asks for the next page when it is one of the last three and a page remains.
bool loadsMoreAt(int index, int rowCount, bool hasCursor);

// What one row shows at the moment `now`.
struct RequestRowTexts
{
    QString title;
    QString logoUrl;
    QString logoName;
    QString subtitle;
    std::optional<QString> accessEnds;
    std::optional<QString> justification;
    QString statusTitle;
    BrandColor statusColor = BrandColor::InkMuted;
    bool cancellable = false;

    bool operator==(const RequestRowTexts&) const = default;
};

RequestRowTexts requestRowTexts(const RequestListRow& row, const QDateTime& now);

// The dates the row describes relative to now: when it was asked for and, for an approved request, when
// its grant ends. Dates that do not parse are left out.
QList<QDateTime> requestTimelineMoments(const DeviceAccessRequest& request);

// The status with each word's first letter upper-cased and the rest lower-cased.
QString capitalizedStatus(const QString& status);
BrandColor requestStatusColor(const QString& status);

} // namespace vantrel
