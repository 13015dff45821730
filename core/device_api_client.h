#pragma once

#include "core/device_api_error.h"
#include "core/kit/cancel_token.h"
#include "core/kit/json.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QString>

#include <qcorotask.h>

#include <chrono>
#include <optional>
#include <type_traits>

namespace vantrel {

// The "data" of the token endpoints' replies.
struct DeviceTokenPayload
{
    QString accessToken;
    QString refreshToken;
    qint64 expiresIn = 0;

    static DeviceTokenPayload fromJson(const QJsonValue& value);
};

// Limits of one exchange: the transfer fails after `transferInactivity` without progress, and is
// aborted once the shorter of `resource` and the request's own time-out has passed.
struct DeviceAPITimeouts
{
    std::chrono::milliseconds transferInactivity {15'000};
    std::chrono::milliseconds resource {30'000};
    std::chrono::milliseconds perRequest {60'000};
};

// A complete request, as `send` performs it.
struct DeviceAPIRequest
{
    QByteArray method;
    QNetworkRequest request;
    QByteArray body;
    std::chrono::milliseconds timeout {0};
    // The largest reply body taken; a longer one fails the exchange. `makeRequest` sets the endpoint's.
    qint64 maxReplyBytes = 1024 * 1024;
};

// Every call of the two programs to the device API goes through here. Failures without an HTTP
// response, and replies whose body runs past its endpoint's cap, raise TransportError; an error envelope
// or a status outside 2xx raises DeviceAPIError; a success body without the expected "data" raises
// json::DecodeError. Nothing is retried or cached.
namespace DeviceAPIClient {

using Body = QMap<QString, QString>;

// The calling thread's network session. Qt binds a QNetworkAccessManager to the thread that made it, and
// the daemon calls the device API from more than one thread, so the session is one per thread: made on
// first use, never replaced, and deleted with its thread (on the main thread, as the application ends).
// Cookies and credentials stay in memory; nothing is cached on disk.
QNetworkAccessManager& urlSession();

DeviceAPITimeouts timeouts();
// Tests shorten the time-outs; the product keeps the defaults.
void setTimeouts(const DeviceAPITimeouts& timeouts);

// A request to the web origin followed by `path`, with the JSON headers, the per-request time-out and the
// reply cap of the path's endpoint, without a bearer token. Redirects are not followed: a bearer token never
// travels to another host. Raises TransportError when the origin is not https, or http on a loopback address.
DeviceAPIRequest makeRequest(const QByteArray& method, const QString& path);

// The largest reply body taken from the endpoint at `path` (with or without a query).
qint64 maxReplyBytes(const QString& path);

// Sets the bearer token of the stored session when `authorized`; raises `missingToken` when there is
// none or it is empty.
void addAuthorization(DeviceAPIRequest& request, bool authorized);

namespace detail {

// Decodes the "data" member into the result type: a null gives none for an optional type.
template <typename T> struct DataDecoder
{
    static T decode(const QJsonValue& value) { return T::fromJson(value); }
};

template <typename T> struct DataDecoder<std::optional<T>>
{
    static std::optional<T> decode(const QJsonValue& value)
    {
        if (value.isNull())
            return std::nullopt;
        return DataDecoder<T>::decode(value);
    }
};

template <typename T> struct DataDecoder<QList<T>>
{
    static QList<T> decode(const QJsonValue& value)
    {
        QList<T> out;
        for (const QJsonValue& element : json::toArray(value))
            out.append(DataDecoder<T>::decode(element));
        return out;
    }
};

// Performs the exchange once; gives the body of a 2xx reply without an error envelope, raises otherwise.
QCoro::Task<QByteArray> exchange(DeviceAPIRequest request, CancelToken cancel);
QJsonValue dataMember(const QByteArray& body);
DeviceAPIRequest buildGet(const QString& path, bool authorized);
DeviceAPIRequest buildPost(const QString& path, const Body& body, bool authorized);
} // namespace detail

// `T` = void: the reply's body is not decoded.
template <typename T = void> QCoro::Task<T> send(DeviceAPIRequest request, CancelToken cancel = {})
{
    [[maybe_unused]] const QByteArray body = co_await detail::exchange(std::move(request), std::move(cancel));
    if constexpr (!std::is_void_v<T>)
        co_return detail::DataDecoder<T>::decode(detail::dataMember(body));
}

// Arguments of a coroutine called inside co_await are built as locals first: GCC 12 destroys a temporary
// passed there twice.
template <typename T> QCoro::Task<T> get(QString path, bool authorized, CancelToken cancel = {})
{
    DeviceAPIRequest request = detail::buildGet(path, authorized);
    co_return co_await send<T>(std::move(request), std::move(cancel));
}

QCoro::Task<> post(QString path, Body body, bool authorized, CancelToken cancel = {});
QCoro::Task<DeviceTokenPayload> postForTokens(QString path, Body body, bool authorized, CancelToken cancel = {});

} // namespace DeviceAPIClient

} // namespace vantrel
