#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace vantrel {

// Named contexts of a crash or error event ("device", "os", ...), each a dictionary of values.
using CrashContexts = QMap<QString, QVariantMap>;

enum class CrashLevel { debug, info, warning, error, fatal };

struct CrashUser
{
    QString id;
    QString username;
    QString email;
    QString ipAddress;

    bool operator==(const CrashUser&) const = default;
};

// The HTTP request an event happened in.
struct CrashRequest
{
    std::optional<QString> url;
    std::optional<QString> method;
    std::optional<QString> queryString;
    std::optional<QString> cookies;
    QMap<QString, QString> headers;

    bool operator==(const CrashRequest&) const = default;
};

struct CrashBreadcrumb
{
    QDateTime timestamp;
    QString category;
    QString message;
    CrashLevel level = CrashLevel::info;
    QVariantMap data;

    bool operator==(const CrashBreadcrumb&) const = default;
};

// A finished unit of traced work.
struct CrashSpan
{
    QString operation;
    std::optional<QString> description;
    QDateTime start;
    QDateTime end;
    QVariantMap data;

    bool operator==(const CrashSpan&) const = default;
};

// One report. A captured error carries `error`, a captured message `message`; a crash of an earlier
// run carries both the signal's description and its raw stack frames.
struct CrashEvent
{
    QDateTime timestamp;
    CrashLevel level = CrashLevel::error;
    QString message;
    QString error;
    QStringList stackTrace;
    QMap<QString, QString> tags;
    std::optional<CrashContexts> contexts;
    std::optional<CrashUser> user;
    std::optional<QString> serverName;
    std::optional<CrashRequest> request;
    QList<CrashBreadcrumb> breadcrumbs;
    QVariantMap extra;

    bool operator==(const CrashEvent&) const = default;
};

// What a capture adds to its event: tags on top of the event's own, and a level that replaces it.
struct CrashScope
{
    QMap<QString, QString> tags;
    std::optional<CrashLevel> level;

    void setTag(const QString& key, const QString& value) { tags.insert(key, value); }
};

} // namespace vantrel
