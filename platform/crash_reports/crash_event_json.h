#pragma once

#include "platform/crash_reports/crash_event.h"

#include <QJsonObject>

// The upload format of reports: one JSON document per event or span. Absent values are left out.
namespace vantrel::crash_json {

QString levelName(CrashLevel level);
QJsonObject toJson(const CrashEvent& event);
QJsonObject toJson(const CrashBreadcrumb& breadcrumb);
QJsonObject toJson(const CrashSpan& span);

// Breadcrumbs as one line of JSON, an array in the upload format, and back; what cannot be read is left out.
QByteArray breadcrumbsToJson(const QList<CrashBreadcrumb>& breadcrumbs);
QList<CrashBreadcrumb> breadcrumbsFromJson(const QByteArray& json);

// The document that is posted: {"kind", "environment", "release", and the item under its kind}.
QByteArray document(const QString& kind, const QJsonObject& item, const QString& environment, const QString& release);

} // namespace vantrel::crash_json
