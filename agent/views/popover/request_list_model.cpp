/*
 * Turns the session's access requests into what the list section and its rows show. One step picks
 * the section's content and pairs each request with the vendor found for its host; another turns
 * such a pair and a given moment into texts, so relative times can be renewed without pairing
 * again. Statuses are compared as exact lower-case strings, and an unknown one still gets a title
 * and the muted colour.
 */
#include "agent/views/popover/request_list_model.h"

#include "agent/views/popover/relative_time_formatter.h"

#include <QCoreApplication>

namespace vantrel {

namespace {

const QString kPending = QStringLiteral("pending");
const QString kApproved = QStringLiteral("approved");
const QString kDenied = QStringLiteral("denied");

// An end date counts only while the status is approved; under another status it is ignored even
// when the field is set. Both the row's text and its timeline moments go through here, so they
// agree on this rule.
std::optional<QDateTime> grantEnd(const DeviceAccessRequest& request)
{
    if (request.status != kApproved || !request.grantExpiresAt)
        return std::nullopt;
    return parseAPIDate(*request.grantExpiresAt);
}

} // namespace

RequestsSectionModel requestsSectionModel(const RequestsSectionInputs& inputs)
{
    RequestsSectionModel model;
    model.tab = inputs.tab;
    model.emptyTitle = requestsEmptyTitle(inputs.tab);
    model.loadingMore = inputs.loadingMore;
    model.hasCursor = inputs.cursor.has_value();
    // A tab being loaded shows the skeleton even over requests still at hand, while requests that
    // arrive before the session is ready are listed at once. The empty title therefore appears
    // only when the session is ready and no tab is loading.
    if (inputs.loadingTab || (!inputs.ready && inputs.requests.isEmpty()))
        model.content = RequestsSectionModel::Content::skeleton;
    else if (inputs.requests.isEmpty())
        model.content = RequestsSectionModel::Content::empty;
    else
        model.content = RequestsSectionModel::Content::list;
    // Filled whatever the content is, so rows can be present under a skeleton too.
    for (const DeviceAccessRequest& request : inputs.requests)
        model.rows.append({request, vendorForHostname(inputs.vendors, request.hostname)});
    return model;
}

QString accessRequestTabTitle(AccessRequestTab tab)
{
    switch (tab) {
    case AccessRequestTab::all:
        return QCoreApplication::translate("RequestsSection", "All");
    case AccessRequestTab::pending:
        return QCoreApplication::translate("RequestsSection", "Pending");
    case AccessRequestTab::approved:
        return QCoreApplication::translate("RequestsSection", "Approved");
    case AccessRequestTab::denied:
        return QCoreApplication::translate("RequestsSection", "Denied");
    }
    // A new tab needs its own case here and in requestsEmptyTitle, since reaching this line is
    // undefined behaviour.
    Q_UNREACHABLE();
}

QString requestsEmptyTitle(AccessRequestTab tab)
{
    switch (tab) {
    case AccessRequestTab::all:
        return QCoreApplication::translate("RequestsSection", "No requests yet");
    case AccessRequestTab::pending:
        return QCoreApplication::translate("RequestsSection", "Nothing waiting for approval");
    case AccessRequestTab::approved:
        return QCoreApplication::translate("RequestsSection", "No approved requests");
    case AccessRequestTab::denied:
        return QCoreApplication::translate("RequestsSection", "No denied requests");
    }
    Q_UNREACHABLE();
}

bool loadsMoreAt(int index, int rowCount, bool hasCursor)
{
    // With 20 rows, indices 17, 18 and 19 qualify; with three rows or fewer, each row does. A page
    // already on its way is not considered here.
    return hasCursor && index >= rowCount - 3;
}

RequestRowTexts requestRowTexts(const RequestListRow& row, const QDateTime& now)
{
    const DeviceAccessRequest& request = row.request;
    RequestRowTexts texts;
    texts.title = row.vendor ? row.vendor->name : request.hostname;
    texts.logoUrl = row.vendor ? row.vendor->logoUrl : QString();
    texts.logoName = texts.title;

    // With a vendor the subtitle reads duration, host, time; without one the host is already the
    // title and is left out here. A request date that does not parse drops the time.
    QStringList parts {accessRequestDurationLabel(request.duration)};
    if (row.vendor)
        parts.append(request.hostname);
    if (const auto requestedAt = parseAPIDate(request.requestedAt))
        parts.append(RelativeTimeFormatter::localizedString(*requestedAt, now));
    texts.subtitle = parts.join(QStringLiteral(" · "));

    // An end at or before `now` gives no text, so a row can be approved and still show no end of
    // access.
    if (const auto ends = grantEnd(request); ends && *ends > now) {
        texts.accessEnds = QCoreApplication::translate("RequestRow", "Access ends %1")
                               .arg(RelativeTimeFormatter::localizedString(*ends, now));
    }
    if (request.justification && !request.justification->isEmpty())
        texts.justification = QStringLiteral("“%1”").arg(*request.justification);
    texts.statusTitle = capitalizedStatus(request.status);
    texts.statusColor = requestStatusColor(request.status);
    texts.cancellable = request.status == kPending;
    return texts;
}

QList<QDateTime> requestTimelineMoments(const DeviceAccessRequest& request)
{
    QList<QDateTime> moments;
    if (const auto requestedAt = parseAPIDate(request.requestedAt))
        moments.append(*requestedAt);
    // Unlike the row's text, this keeps an end that has already passed, as no current time is
    // known here.
    if (const auto ends = grantEnd(request))
        moments.append(*ends);
    return moments;
}

QString capitalizedStatus(const QString& status)
{
    // Lower-casing first makes “IN REVIEW” come out as “In Review”. Only white space starts a new
    // word, so “on-hold” becomes “On-hold”.
    QString text = status.toLower();
    bool wordStart = true;
    for (QChar& c : text) {
        if (c.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            c = c.toUpper();
            wordStart = false;
        }
    }
    return text;
}

BrandColor requestStatusColor(const QString& status)
{
    if (status == kPending)
        return BrandColor::Brand;
    if (status == kApproved)
        return BrandColor::Success;
    if (status == kDenied)
        return BrandColor::Danger;
    return BrandColor::InkMuted;
}

} // namespace vantrel
