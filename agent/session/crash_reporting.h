#pragma once

#include "platform/crash_reports/crash_options.h"

#include <QStringList>
#include <QVariantMap>

class QNetworkAccessManager;

namespace vantrel {

class CrashReporter;

// The agent's crash-report options; `debug` turns on the client's diagnostics, the "development"
// environment and full sampling. The application passes false.
void configureCrashReporting(CrashOptions& options, bool debug);

// The hooks: query strings, fragments and personal data never leave the machine. None drops its item.
CrashBreadcrumb scrubCrashBreadcrumb(CrashBreadcrumb breadcrumb);
CrashSpan scrubCrashSpan(CrashSpan span);
CrashEvent scrubCrashEvent(CrashEvent event);

// Drops "http.query" and "http.fragment" and cuts a text "url" before its query and fragment.
QVariantMap scrubCrashData(QVariantMap data);
// Everything before the first "?" or "#".
QString stripURLQueryAndFragment(const QString& url);
// The web origin's host alone, or nothing when the origin has no host.
QStringList crashTracePropagationHosts();

// Leaves a breadcrumb through `reporter` for every request of `session` once it finishes: method, URL and
// status, with the URL's query and fragment also in the keys that the breadcrumb hook removes.
void recordHttpBreadcrumbs(QNetworkAccessManager& session, CrashReporter& reporter);

// Scope edits of the agent's captures: the tag "feature" names the failing area.
void tagCrashFeature(CrashScope& scope, const QString& area);
void tagCrashFeatureWithErrorLevel(CrashScope& scope, const QString& area);

} // namespace vantrel
