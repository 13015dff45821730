/*
 * Shapes and sends the two calls about access requests: filing one and cancelling one. Two plain
 * functions build the JSON body and the path, and the coroutines pass the result to the authorized
 * POST, so what is sent can be checked without a network.
 */
#include "agent/session/access_request_api.h"

#include "agent/session/character_prefix.h"
#include "core/token_refresh.h"

#include <QUrl>

namespace vantrel {

namespace {

constexpr qsizetype kMaxJustificationLength = 500;

} // namespace

DeviceAPIClient::Body accessRequestSubmissionBody(
    const QString& hostname, const QString& duration, const std::optional<QString>& justification)
{
    // The host is trimmed and lower-cased before the scheme goes on, so " Chat.Example " is sent
    // as host "chat.example".
    DeviceAPIClient::Body body {
        {QStringLiteral("pageUrl"), QStringLiteral("https://") + hostname.trimmed().toLower() + QLatin1Char('/')},
        {QStringLiteral("duration"), duration},
    };
    if (justification) {
        // Trimming comes before the cut, so two leading blanks and 500 letters keep all 500
        // letters. A blank text leaves the key out instead of sending an empty one.
        const QString trimmed = justification->trimmed();
        if (!trimmed.isEmpty())
            body.insert(QStringLiteral("justification"), firstCharacters(trimmed, kMaxJustificationLength));
    }
    return body;
}

std::optional<QString> accessRequestCancelPath(const QString& id)
{
    // Only unreserved characters stay raw, so a "/", "?" or "#" in an id cannot leave its segment. Dot
    // segments cannot be encoded at all: URLs treat "%2E" as ".".
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return std::nullopt;
    // An id of "a/b" ends up as "a%2Fb", still one segment. The encoded form is pure ASCII, so the
    // Latin-1 conversion loses nothing.
    return QStringLiteral("/api/device/access-requests/") + QString::fromLatin1(QUrl::toPercentEncoding(id))
        + QStringLiteral("/cancel");
}

namespace DeviceAPIClient {

QCoro::Task<> submitAccessRequest(
    QString hostname, QString duration, std::optional<QString> justification, CancelToken cancel)
{
    co_await authorizedPost(QStringLiteral("/api/device/access-requests"),
        accessRequestSubmissionBody(hostname, duration, justification), std::move(cancel));
}

QCoro::Task<> cancelAccessRequest(QString id, CancelToken cancel)
{
    const auto path = accessRequestCancelPath(id);
    // Thrown inside the coroutine, so the caller meets it at its co_await like a failed request,
    // and nothing is sent.
    if (!path)
        throw TransportError(QNetworkReply::ProtocolInvalidOperationError,
            QStringLiteral("The access request id is not a valid path segment."));
    co_await authorizedPost(*path, Body {}, std::move(cancel));
}

} // namespace DeviceAPIClient

} // namespace vantrel
