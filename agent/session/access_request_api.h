#pragma once

#include "core/device_api_client.h"
#include "core/kit/cancel_token.h"

#include <QString>

#include <qcorotask.h>

#include <optional>

namespace vantrel {

// The submission's body: "pageUrl" "https://<trimmed lower-case host>/", the duration code as given, and
// the trimmed justification cut to 500 characters unless it is absent or blank.
DeviceAPIClient::Body accessRequestSubmissionBody(
    const QString& hostname, const QString& duration, const std::optional<QString>& justification);

// "/api/device/access-requests/<id>/cancel" with the id percent-encoded as one path segment; none for an
// id that cannot be one ("", "." or "..").
std::optional<QString> accessRequestCancelPath(const QString& id);

namespace DeviceAPIClient {

// Both go through the authorized POST and raise its errors unchanged; neither retries.
QCoro::Task<> submitAccessRequest(
    QString hostname, QString duration, std::optional<QString> justification, CancelToken cancel = {});
QCoro::Task<> cancelAccessRequest(QString id, CancelToken cancel = {});

} // namespace DeviceAPIClient

} // namespace vantrel
