/*
 * Answers the list, submit and cancel calls for access requests from the JSON array held in the
 * emulator's state. Each handler is registered through authorized, which answers a failed token
 * check itself, so a handler runs only for an accepted token. Submitting puts a pending item at
 * the front, cancelling rewrites one item in place, and listing filters and pages the array in its
 * stored order.
 */
#include "tools/device_service_emulator/endpoints.h"

#include <QDateTime>
#include <QUrl>
#include <QUrlQuery>

namespace vantrel::emulator {

namespace {

const QString kCollection = QStringLiteral("/api/device/access-requests");

// Cursors are the offset of the page's first item within the filtered list.
EmulatorReply listRequests(const ReceivedRequest& request, EmulatorState& state)
{
    // The target still holds its percent-encoding, so the query is split first and each value is
    // decoded on its own; an encoded "&" inside a value does not end it.
    const QUrlQuery query(QUrl(request.target).query());
    const QString status = query.queryItemValue(QStringLiteral("status"), QUrl::FullyDecoded);
    const QString cursor = query.queryItemValue(QStringLiteral("cursor"), QUrl::FullyDecoded);
    bool limitOk = false;
    const int limit = query.queryItemValue(QStringLiteral("limit")).toInt(&limitOk);
    bool cursorOk = cursor.isEmpty();
    // Drops the leading letter and reads the rest as the offset: "c20" gives 20. Without a cursor
    // the list starts at 0 and counts as valid. The letter itself is checked in the next
    // condition.
    const int offset = cursor.isEmpty() ? 0 : cursor.mid(1).toInt(&cursorOk);
    // The limit is required: a missing one fails toInt and is answered 400, as is a limit of 0.
    if (!limitOk || limit < 1 || !cursorOk || (!cursor.isEmpty() && !cursor.startsWith(QLatin1Char('c'))))
        return EmulatorReply::error(400, QStringLiteral("invalid_request"), QStringLiteral("Invalid list query."));

    QJsonArray filtered;
    for (const QJsonValue& item : std::as_const(state.accessRequests.items)) {
        if (status.isEmpty() || item.toObject().value(QStringLiteral("status")).toString() == status)
            filtered.append(item);
    }
    QJsonArray page;
    for (qsizetype i = offset; i < filtered.size() && page.size() < limit; ++i)
        page.append(filtered.at(i));
    // With five matches and a limit of 2, the pages start at 0, 2 and 4 and answer "c2", "c4" and
    // then null, since 5 is not below the size. Offsets count from the newest item, so a matching
    // request submitted between two pages moves the others back by one and the next page repeats
    // an item.
    const qsizetype next = offset + page.size();
    return EmulatorReply::data(QJsonObject {
        {QStringLiteral("items"), page},
        {QStringLiteral("nextCursor"),
            next < filtered.size() ? QJsonValue(QStringLiteral("c%1").arg(next)) : QJsonValue()},
    });
}

EmulatorReply submitRequest(const ReceivedRequest& request, EmulatorState& state)
{
    const QJsonObject body = request.jsonBody();
    const QUrl page(body.value(QStringLiteral("pageUrl")).toString(), QUrl::StrictMode);
    const QString duration = body.value(QStringLiteral("duration")).toString();
    // A page address that strict parsing rejects leaves an empty URL, so it fails the scheme test
    // here along with relative addresses and plain http.
    if (page.scheme() != QLatin1String("https") || page.host().isEmpty() || duration.isEmpty())
        return EmulatorReply::error(400, QStringLiteral("invalid_request"), QStringLiteral("Invalid access request."));

    // The counter is raised before use, so the first id is "req-1". It is separate from the list,
    // so seeded items do not move it; a seeded "req-1" would share its id with the first
    // submission.
    QJsonObject item {
        {QStringLiteral("id"), QStringLiteral("req-%1").arg(++state.accessRequests.submitted)},
        {QStringLiteral("hostname"), page.host()},
        {QStringLiteral("duration"), duration},
        {QStringLiteral("status"), QStringLiteral("pending")},
        {QStringLiteral("requestedAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
    };
    if (body.contains(QStringLiteral("justification")))
        item.insert(QStringLiteral("justification"), body.value(QStringLiteral("justification")));
    // Prepending keeps the newest-first order that listRequests relies on, as it does not sort.
    state.accessRequests.items.prepend(item);
    return EmulatorReply::data(item);
}

// "/api/device/access-requests/<id>/cancel", the id as one percent-encoded segment.
EmulatorReply cancelRequest(const ReceivedRequest& request, EmulatorState& state)
{
    // What follows the collection and its slash must be exactly an id and "cancel": "req-1/cancel"
    // gives two segments. The id is decoded only after the split, so an encoded slash in it does
    // not add a segment.
    const QStringList segments = request.path().mid(kCollection.size() + 1).split(QLatin1Char('/'));
    if (segments.size() != 2 || segments.at(1) != QLatin1String("cancel"))
        return EmulatorReply::error(404, QStringLiteral("not_found"), QStringLiteral("Not found."));
    const QString id = QUrl::fromPercentEncoding(segments.at(0).toUtf8());
    QJsonArray& items = state.accessRequests.items;
    for (qsizetype i = 0; i < items.size(); ++i) {
        QJsonObject item = items.at(i).toObject();
        if (item.value(QStringLiteral("id")).toString() != id)
            continue;
        if (item.value(QStringLiteral("status")).toString() != QLatin1String("pending"))
            return EmulatorReply::error(
                409, QStringLiteral("invalid_state"), QStringLiteral("Only a pending request can be cancelled."));
        item.insert(QStringLiteral("status"), QStringLiteral("cancelled"));
        // toObject gave a copy, so the new status reaches the state only by putting the item back
        // at its index.
        items.replace(i, item);
        return EmulatorReply::data(item);
    }
    return EmulatorReply::error(404, QStringLiteral("not_found"), QStringLiteral("No such access request."));
}

// The handler is a template argument, not a captured value, so each wrapped handler is a plain
// function with the same signature as the one it guards.
template <EmulatorReply (*handle)(const ReceivedRequest&, EmulatorState&)>
EmulatorReply authorized(const ReceivedRequest& request, EmulatorState& state)
{
    if (auto refusal = state.refuseUnlessAuthorized(request))
        return *refusal;
    return handle(request, state);
}

} // namespace

void addAccessRequestEndpoints(Routes& routes)
{
    routes.insert({"GET", kCollection}, authorized<listRequests>);
    routes.insert({"POST", kCollection}, authorized<submitRequest>);
    routes.insert({"POST", kCollection + QStringLiteral("/*")}, authorized<cancelRequest>);
}

} // namespace vantrel::emulator
