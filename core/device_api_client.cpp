#include "core/device_api_client.h"

#include "core/device_session_store.h"
#include "core/kit/locked_box.h"
#include "core/kit/paths.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <qcoronetworkreply.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace vantrel {

DeviceTokenPayload DeviceTokenPayload::fromJson(const QJsonValue& value)
{
    const QJsonObject object = json::toObject(value);
    return DeviceTokenPayload {
        json::requireString(object, QLatin1StringView("access_token")),
        json::requireString(object, QLatin1StringView("refresh_token")),
        json::requireInteger(object, QLatin1StringView("expires_in")),
    };
}

namespace DeviceAPIClient {

namespace {

LockedBox<DeviceAPITimeouts>& timeoutSetting()
{
    static LockedBox<DeviceAPITimeouts> box;
    return box;
}

bool isUsableOrigin(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && QHostAddress(url.host()).isLoopback();
}

std::optional<DeviceAPIError> errorEnvelope(const QByteArray& body)
{
    try {
        const QJsonObject root = json::toObject(json::parse(body));
        const auto error = json::optionalValue(root, QLatin1StringView("error"));
        if (!error)
            return std::nullopt;
        const QJsonObject payload = json::toObject(*error);
        return DeviceAPIError::api(json::requireString(payload, QLatin1StringView("code")),
            json::requireString(payload, QLatin1StringView("message")),
            json::optionalString(payload, QLatin1StringView("reason")));
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

enum class AbortCause { none, deadline, caller };

// Lets a caller's cancellation, which may fire on any thread, abort the reply on the reply's own thread,
// and never after the reply is gone.
struct AbortSwitch
{
    std::mutex mutex;
    QNetworkReply* reply = nullptr;
    // Read and written on the reply's thread only.
    AbortCause cause = AbortCause::none;

    static void abortFromAnyThread(const std::shared_ptr<AbortSwitch>& self)
    {
        std::lock_guard lock(self->mutex);
        if (!self->reply)
            return;
        QMetaObject::invokeMethod(
            self->reply,
            [self, target = self->reply] {
                if (target->isFinished())
                    return;
                self->cause = AbortCause::caller;
                target->abort();
            },
            Qt::QueuedConnection);
    }

    void detach()
    {
        std::lock_guard lock(mutex);
        reply = nullptr;
    }
};

struct DeleteLater
{
    void operator()(QObject* object) const { object->deleteLater(); }
};

bool isNetworkLayerError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError;
}

} // namespace

QNetworkAccessManager& urlSession()
{
    thread_local QPointer<QNetworkAccessManager> session;
    if (!session) {
        QThread* thread = QThread::currentThread();
        QObject* app = QCoreApplication::instance();
        const bool onAppThread = app && app->thread() == thread;
        session = new QNetworkAccessManager(onAppThread ? app : nullptr);
        if (!onAppThread)
            QObject::connect(thread, &QThread::finished, session.data(), &QObject::deleteLater);
    }
    return *session;
}

DeviceAPITimeouts timeouts()
{
    return timeoutSetting().get();
}

void setTimeouts(const DeviceAPITimeouts& value)
{
    timeoutSetting().set(value);
}

DeviceAPIRequest makeRequest(const QByteArray& method, const QString& path)
{
    const QUrl url(paths::webOrigin() + path, QUrl::StrictMode);
    if (!isUsableOrigin(url))
        throw TransportError(
            QNetworkReply::ProtocolUnknownError, QStringLiteral("The device API origin is not an https origin."));
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Accept", "application/json");
    if (method != "GET")
        request.setRawHeader("Content-Type", "application/json");
    return DeviceAPIRequest {method, request, {}, timeouts().perRequest};
}

void addAuthorization(DeviceAPIRequest& request, bool authorized)
{
    if (!authorized)
        return;
    const auto tokens = DeviceSessionStore::currentTokens();
    if (!tokens || tokens->accessToken.isEmpty())
        throw DeviceAPIError::missingToken();
    request.request.setRawHeader("Authorization", "Bearer " + tokens->accessToken.toUtf8());
}

namespace detail {

DeviceAPIRequest buildGet(const QString& path, bool authorized)
{
    DeviceAPIRequest request = makeRequest("GET", path);
    addAuthorization(request, authorized);
    return request;
}

DeviceAPIRequest buildPost(const QString& path, const Body& body, bool authorized)
{
    DeviceAPIRequest request = makeRequest("POST", path);
    QJsonObject object;
    for (auto it = body.cbegin(); it != body.cend(); ++it)
        object.insert(it.key(), it.value());
    request.body = json::serialize(object);
    addAuthorization(request, authorized);
    return request;
}

QCoro::Task<QByteArray> exchange(DeviceAPIRequest request, CancelToken cancel)
{
    if (cancel.isCancelled())
        throw TransportError::cancelled();

    const DeviceAPITimeouts limits = timeouts();
    request.request.setTransferTimeout(static_cast<int>(limits.transferInactivity.count()));
    std::unique_ptr<QNetworkReply, DeleteLater> reply(
        urlSession().sendCustomRequest(request.request, request.method, request.body));

    auto abortSwitch = std::make_shared<AbortSwitch>();
    abortSwitch->reply = reply.get();
    // The reply finishes, and this coroutine resumes, inside the timer's signal: the timer must outlive it.
    std::unique_ptr<QTimer, DeleteLater> deadline(new QTimer);
    deadline->setSingleShot(true);
    QObject::connect(deadline.get(), &QTimer::timeout, reply.get(), [abortSwitch, target = reply.get()] {
        abortSwitch->cause = AbortCause::deadline;
        target->abort();
    });
    deadline->start(std::min(limits.resource, request.timeout));
    const quint64 callback = cancel.onCancel([abortSwitch] { AbortSwitch::abortFromAnyThread(abortSwitch); });

    co_await reply.get();

    cancel.removeCallback(callback);
    abortSwitch->detach();
    deadline->stop();

    // Qt reports its own transfer time-out as a cancellation too; only the caller's abort is one.
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::OperationCanceledError)
        throw abortSwitch->cause == AbortCause::caller ? TransportError::cancelled() : TransportError::timedOut();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isNetworkLayerError(error) || (error != QNetworkReply::NoError && !statusAttribute.isValid()))
        throw TransportError(error, reply->errorString());

    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    const QByteArray body = reply->readAll();
    if (auto apiError = errorEnvelope(body))
        throw *apiError;
    if (status < 200 || status > 299)
        throw DeviceAPIError::http(status);
    co_return body;
}

QJsonValue dataMember(const QByteArray& body)
{
    return json::requireValue(json::toObject(json::parse(body)), QLatin1StringView("data"));
}

} // namespace detail

QCoro::Task<> post(QString path, Body body, bool authorized, CancelToken cancel)
{
    DeviceAPIRequest request = detail::buildPost(path, body, authorized);
    co_await send(std::move(request), std::move(cancel));
}

QCoro::Task<DeviceTokenPayload> postForTokens(QString path, Body body, bool authorized, CancelToken cancel)
{
    DeviceAPIRequest request = detail::buildPost(path, body, authorized);
    co_return co_await send<DeviceTokenPayload>(std::move(request), std::move(cancel));
}

} // namespace DeviceAPIClient

} // namespace vantrel
