/*
 * Turns events, breadcrumbs and spans into the JSON that is uploaded, and reads breadcrumbs back
 * from it. Each toJson() builds one object from the small insert helpers, which decide whether an
 * absent value leaves a key out, and document() wraps the finished item for posting. The functions
 * keep no state. A key renamed in the breadcrumb writer must be renamed in breadcrumbsFromJson()
 * too, or the value is silently lost on the way back.
 */
#include "platform/crash_reports/crash_event_json.h"

#include "core/kit/json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace vantrel::crash_json {

namespace {

// An invalid time becomes a JSON null, so its key stays in the object. A valid one is converted to
// UTC first: 12:00:00.500 at +02:00 is written as 10:00:00.500Z.
QJsonValue timeValue(const QDateTime& time)
{
    return time.isValid() ? QJsonValue(time.toUTC().toString(Qt::ISODateWithMs)) : QJsonValue();
}

QJsonObject stringMap(const QMap<QString, QString>& map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// Tests whether the optional is set, not its text: a query string that is present but empty is
// still written, as "". insertIfNotEmpty() drops such a value, since a plain QString has no other
// way here to say that it is absent.
void insertIfSet(QJsonObject& object, const QString& key, const std::optional<QString>& value)
{
    if (value)
        object.insert(key, *value);
}

void insertIfNotEmpty(QJsonObject& object, const QString& key, const QString& value)
{
    if (!value.isEmpty())
        object.insert(key, value);
}

QJsonObject toJson(const CrashUser& user)
{
    QJsonObject object;
    insertIfNotEmpty(object, QStringLiteral("id"), user.id);
    insertIfNotEmpty(object, QStringLiteral("username"), user.username);
    insertIfNotEmpty(object, QStringLiteral("email"), user.email);
    insertIfNotEmpty(object, QStringLiteral("ip_address"), user.ipAddress);
    return object;
}

QJsonObject toJson(const CrashRequest& request)
{
    QJsonObject object;
    insertIfSet(object, QStringLiteral("url"), request.url);
    insertIfSet(object, QStringLiteral("method"), request.method);
    insertIfSet(object, QStringLiteral("query_string"), request.queryString);
    insertIfSet(object, QStringLiteral("cookies"), request.cookies);
    if (!request.headers.isEmpty())
        object.insert(QStringLiteral("headers"), stringMap(request.headers));
    return object;
}

} // namespace

QString levelName(CrashLevel level)
{
    switch (level) {
    case CrashLevel::debug:
        return QStringLiteral("debug");
    case CrashLevel::info:
        return QStringLiteral("info");
    case CrashLevel::warning:
        return QStringLiteral("warning");
    case CrashLevel::error:
        return QStringLiteral("error");
    case CrashLevel::fatal:
        return QStringLiteral("fatal");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer. The
    // switch has no default case, which lets a compiler warn when a new level is added without a
    // name.
    return QStringLiteral("error");
}

QJsonObject toJson(const CrashEvent& event)
{
    QJsonObject object {
        {QStringLiteral("timestamp"), timeValue(event.timestamp)}, {QStringLiteral("level"), levelName(event.level)}};
    insertIfNotEmpty(object, QStringLiteral("message"), event.message);
    insertIfNotEmpty(object, QStringLiteral("error"), event.error);
    if (!event.stackTrace.isEmpty())
        object.insert(QStringLiteral("stack_trace"), json::fromStringList(event.stackTrace));
    if (!event.tags.isEmpty())
        object.insert(QStringLiteral("tags"), stringMap(event.tags));
    // Contexts that are set but empty are written as an empty object; only unset ones leave the
    // key out.
    if (event.contexts) {
        QJsonObject contexts;
        for (auto it = event.contexts->begin(); it != event.contexts->end(); ++it)
            contexts.insert(it.key(), QJsonObject::fromVariantMap(it.value()));
        object.insert(QStringLiteral("contexts"), contexts);
    }
    if (event.user)
        object.insert(QStringLiteral("user"), toJson(*event.user));
    insertIfSet(object, QStringLiteral("server_name"), event.serverName);
    if (event.request)
        object.insert(QStringLiteral("request"), toJson(*event.request));
    if (!event.breadcrumbs.isEmpty()) {
        QJsonArray breadcrumbs;
        for (const CrashBreadcrumb& breadcrumb : event.breadcrumbs)
            breadcrumbs.append(toJson(breadcrumb));
        object.insert(QStringLiteral("breadcrumbs"), breadcrumbs);
    }
    // Values keep their JSON type here and in the contexts (numbers, booleans, nested maps),
    // whereas tags and headers are plain strings.
    if (!event.extra.isEmpty())
        object.insert(QStringLiteral("extra"), QJsonObject::fromVariantMap(event.extra));
    return object;
}

QJsonObject toJson(const CrashBreadcrumb& breadcrumb)
{
    QJsonObject object {{QStringLiteral("timestamp"), timeValue(breadcrumb.timestamp)},
        {QStringLiteral("level"), levelName(breadcrumb.level)}};
    insertIfNotEmpty(object, QStringLiteral("category"), breadcrumb.category);
    insertIfNotEmpty(object, QStringLiteral("message"), breadcrumb.message);
    if (!breadcrumb.data.isEmpty())
        object.insert(QStringLiteral("data"), QJsonObject::fromVariantMap(breadcrumb.data));
    return object;
}

QByteArray breadcrumbsToJson(const QList<CrashBreadcrumb>& breadcrumbs)
{
    QJsonArray array;
    for (const CrashBreadcrumb& breadcrumb : breadcrumbs)
        array.append(toJson(breadcrumb));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Reads field by field and fails on nothing: a missing key or one of the wrong type gives an empty
// value, and a null timestamp comes back as an invalid time, which is what timeValue() wrote it
// for.
QList<CrashBreadcrumb> breadcrumbsFromJson(const QByteArray& json)
{
    QList<CrashBreadcrumb> breadcrumbs;
    // Text that does not parse, or whose top level is not an array, gives an empty array here and
    // so an empty list.
    const QJsonArray array = QJsonDocument::fromJson(json).array();
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            continue;
        const QJsonObject object = value.toObject();
        CrashBreadcrumb breadcrumb;
        breadcrumb.timestamp = QDateTime::fromString(object[u"timestamp"].toString(), Qt::ISODateWithMs);
        const QString level = object[u"level"].toString();
        // Compares against levelName(), so reading follows the names that writing uses. An unknown
        // or missing level matches no candidate and leaves the breadcrumb at its default, info. A
        // new level must be added to this list as well, or it is read back as info.
        for (const CrashLevel candidate :
            {CrashLevel::debug, CrashLevel::info, CrashLevel::warning, CrashLevel::error, CrashLevel::fatal}) {
            if (levelName(candidate) == level)
                breadcrumb.level = candidate;
        }
        breadcrumb.category = object[u"category"].toString();
        breadcrumb.message = object[u"message"].toString();
        breadcrumb.data = object[u"data"].toObject().toVariantMap();
        breadcrumbs.append(std::move(breadcrumb));
    }
    return breadcrumbs;
}

QJsonObject toJson(const CrashSpan& span)
{
    QJsonObject object {{QStringLiteral("op"), span.operation}, {QStringLiteral("start"), timeValue(span.start)},
        {QStringLiteral("end"), timeValue(span.end)}};
    insertIfSet(object, QStringLiteral("description"), span.description);
    if (!span.data.isEmpty())
        object.insert(QStringLiteral("data"), QJsonObject::fromVariantMap(span.data));
    return object;
}

// The kind is used twice, as a value and as the key of the item: for "span" the result holds
// "kind": "span" and "span": {...}. A kind must therefore not be "kind", "environment" or
// "release", because the item, inserted last, would replace that entry.
QByteArray document(const QString& kind, const QJsonObject& item, const QString& environment, const QString& release)
{
    const QJsonObject object {{QStringLiteral("kind"), kind}, {QStringLiteral("environment"), environment},
        {QStringLiteral("release"), release}, {kind, item}};
    return json::serialize(object);
}

} // namespace vantrel::crash_json
