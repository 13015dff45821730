/*
 * Sets up the crash reporter's options and supplies the hooks that strip its data. Separate hooks
 * handle breadcrumbs, spans and events, and all of them cut URLs at the first "?" or "#" through
 * one helper. Finished HTTP requests become breadcrumbs that still hold the query and fragment
 * under their own keys, so removing those depends on the breadcrumb hook being installed. The tag
 * helpers only edit the scope they are given.
 */
#include "agent/session/crash_reporting.h"

#include "core/crash_event_scrub.h"
#include "core/kit/paths.h"
#include "platform/crash_reports/crash_reporter.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

namespace vantrel {

namespace {

// Shared by the breadcrumb writer and the scrubber, which must use the same key for the URL to be
// cut.
const QString kUrlKey = QStringLiteral("url");

CrashScope agentInitialScope(CrashScope scope)
{
    scope.setTag(QStringLiteral("process"), QStringLiteral("app"));
    return scope;
}

QString methodOf(const QNetworkReply& reply)
{
    // A custom verb travels in a request attribute and has no operation value that names it, so
    // the attribute is read first.
    const QByteArray custom = reply.request().attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
    if (!custom.isEmpty())
        return QString::fromLatin1(custom);
    switch (reply.operation()) {
    case QNetworkAccessManager::HeadOperation:
        return QStringLiteral("HEAD");
    case QNetworkAccessManager::GetOperation:
        return QStringLiteral("GET");
    case QNetworkAccessManager::PutOperation:
        return QStringLiteral("PUT");
    case QNetworkAccessManager::PostOperation:
        return QStringLiteral("POST");
    case QNetworkAccessManager::DeleteOperation:
        return QStringLiteral("DELETE");
    default:
        return QString();
    }
}

CrashBreadcrumb httpBreadcrumb(const QNetworkReply& reply)
{
    const QUrl url = reply.url();
    // User name and password are removed here because the scrubber only cuts from "?" or "#" on
    // and would leave them in the URL.
    QVariantMap data {{QStringLiteral("method"), methodOf(reply)}, {kUrlKey, url.toString(QUrl::RemoveUserInfo)}};
    if (url.hasQuery())
        data.insert(QStringLiteral("http.query"), url.query());
    if (url.hasFragment())
        data.insert(QStringLiteral("http.fragment"), url.fragment());
    // The attribute is invalid when no HTTP response arrived, as after a failed connection; the
    // key is then left out instead of being recorded as 0.
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        data.insert(QStringLiteral("status_code"), status.toInt());
    return CrashBreadcrumb {.category = QStringLiteral("http"), .data = std::move(data)};
}

} // namespace

void configureCrashReporting(CrashOptions& options, bool debug)
{
    options.endpoint = paths::crashReportEndpoint();
    options.environment = debug ? QStringLiteral("development") : QStringLiteral("production");
    options.debug = debug;
    options.sendDefaultPii = false;
    options.enableCrashHandler = true;
    options.enableAppHangTracking = true;
    options.recordsDir = paths::userDataDir() + QStringLiteral("/crash-reports");
    options.initialScope = agentInitialScope;
    // Outside debug about one trace in five is sampled.
    options.tracesSampleRate = debug ? 1.0 : 0.2;
    options.tracePropagationTargets = crashTracePropagationHosts();
    options.beforeBreadcrumb = scrubCrashBreadcrumb;
    options.beforeSendSpan = scrubCrashSpan;
    options.beforeSend = scrubCrashEvent;
}

QVariantMap scrubCrashData(QVariantMap data)
{
    data.remove(QStringLiteral("http.query"));
    data.remove(QStringLiteral("http.fragment"));
    const auto url = data.find(kUrlKey);
    if (url != data.end() && url->typeId() == QMetaType::QString)
        *url = stripURLQueryAndFragment(url->toString());
    return data;
}

CrashBreadcrumb scrubCrashBreadcrumb(CrashBreadcrumb breadcrumb)
{
    breadcrumb.data = scrubCrashData(std::move(breadcrumb.data));
    return breadcrumb;
}

CrashSpan scrubCrashSpan(CrashSpan span)
{
    span.data = scrubCrashData(std::move(span.data));
    if (span.description)
        span.description = stripURLQueryAndFragment(*span.description);
    return span;
}

CrashEvent scrubCrashEvent(CrashEvent event)
{
    event.user.reset();
    event.serverName.reset();
    if (event.request) {
        event.request->cookies.reset();
        event.request->headers.clear();
        event.request->queryString.reset();
        if (event.request->url)
            event.request->url = stripURLQueryAndFragment(*event.request->url);
    }
    event.contexts = removeDeviceName(event.contexts);
    return event;
}

// Works on plain text without parsing, so malformed URLs are cut too: "/a?x=1#y" and "/a#b?c" both
// give "/a", and a text with neither mark is returned unchanged.
QString stripURLQueryAndFragment(const QString& url)
{
    for (qsizetype i = 0; i < url.size(); ++i) {
        if (url.at(i) == QLatin1Char('?') || url.at(i) == QLatin1Char('#'))
            return url.left(i);
    }
    return url;
}

QStringList crashTracePropagationHosts()
{
    // Strict parsing makes a malformed origin invalid instead of repairing it, and the list of
    // hosts then stays empty.
    const QUrl origin(paths::webOrigin(), QUrl::StrictMode);
    if (!origin.isValid() || origin.host().isEmpty())
        return {};
    return {origin.host()};
}

void recordHttpBreadcrumbs(QNetworkAccessManager& session, CrashReporter& reporter)
{
    // The session is also the context object, so the connection ends with it. The reporter is
    // captured by reference and must outlive the session.
    QObject::connect(&session, &QNetworkAccessManager::finished, &session,
        [&reporter](QNetworkReply* reply) { reporter.addBreadcrumb(httpBreadcrumb(*reply)); });
}

void tagCrashFeature(CrashScope& scope, const QString& area)
{
    scope.setTag(QStringLiteral("feature"), area);
}

void tagCrashFeatureWithErrorLevel(CrashScope& scope, const QString& area)
{
    tagCrashFeature(scope, area);
    scope.level = CrashLevel::error;
}

} // namespace vantrel
