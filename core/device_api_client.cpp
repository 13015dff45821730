#include "core/device_api_client.h"

#include "core/device_session_store.h"
#include "core/kit/delete_later.h"
#include "core/kit/locked_box.h"
#include "core/kit/paths.h"
#include "core/kit/reply_finished.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>
#include <QSslError>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>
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

// Reply caps by endpoint. The catalog and the policies grow with the organization: 16 MiB holds a catalog
// of 100,000 hosts at 160 bytes of JSON each, more than twice what a host with its share of its vendor's
// fields takes, and an organization's policies are far fewer than its hosts. Every other reply is a few
// hundred bytes to a few pages.
struct ReplyCap
{
    QLatin1StringView path;
    qint64 bytes;
};
constexpr qint64 kMiB = 1024 * 1024;
constexpr ReplyCap kReplyCaps[] = {
    {QLatin1StringView("/api/ai-vendors"), 16 * kMiB},
    {QLatin1StringView("/api/device/policies"), 8 * kMiB},
    {QLatin1StringView("/api/device/access-requests"), 4 * kMiB},
};
// Bytes taken from the reply per read: what Qt may hold for us between two reads.
constexpr qint64 kReadChunkBytes = 256 * 1024;

enum class AbortCause { none, deadline, caller, tooLarge };

// The reply's body, taken as it arrives so that it never grows past its cap.
struct ReplyBody
{
    QByteArray bytes;
    qint64 cap = 0;

    // False once the body is past its cap.
    bool take(QNetworkReply& reply)
    {
        // Room for an announced length at once, so that the body is not copied as it grows.
        if (bytes.isEmpty()) {
            const qint64 announced = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (announced > 0)
                bytes.reserve(std::min(announced, cap));
        }
        while (reply.bytesAvailable() > 0) {
            if (reply.bytesAvailable() > cap - bytes.size())
                return false;
            bytes += reply.read(reply.bytesAvailable());
        }
        return true;
    }
};

// Runs `onPiece` as each piece of the body reaches the reply. Qt hands the body over in queued calls and tells
// readyRead only once no further piece is queued: a body coming faster than this thread takes the pieces would
// never be told and would pile up in the reply. The watch runs before each call, so it sees every piece but the
// newest, which the next call or readyRead shows.
class BodyPieceWatch final : public QObject
{
public:
    BodyPieceWatch(QNetworkReply& reply, std::function<void()> onPiece)
        : QObject(&reply)
        , m_onPiece(std::move(onPiece))
    {
        reply.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall && watched == parent())
            m_onPiece();
        return false;
    }

private:
    std::function<void()> m_onPiece;
};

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

// Starts the request with what Qt holds of its body kept to kReadChunkBytes, so that Qt's HTTP thread reads
// only as fast as the body is taken here. That thread drops a limit set before it has started the request, and
// one that comes after it has begun reading no longer holds it back: the limit must reach it right behind the
// start. A request without a body starts inside the call, and the limit follows at once. One with a body starts
// from this thread's queue, and the limit is queued right behind it: no answer can come before this thread has
// handed Qt the body, which Qt asks for later in the same queue.
QNetworkReply* startWithReadLimit(const DeviceAPIRequest& request)
{
    QNetworkAccessManager& session = urlSession();
    if (request.body.isEmpty()) {
        QNetworkReply* reply = session.sendCustomRequest(request.request, request.method);
        reply->setReadBufferSize(kReadChunkBytes);
        return reply;
    }
    QNetworkReply* reply = session.sendCustomRequest(request.request, request.method, request.body);
    QMetaObject::invokeMethod(
        reply, [reply] { reply->setReadBufferSize(kReadChunkBytes); }, Qt::QueuedConnection);
    return reply;
}

bool isNetworkLayerError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError;
}

thread_local QPointer<QNetworkAccessManager> t_session;

// The application thread's session ends while the application still stands: its HTTP thread may be delivering
// an event, and Qt reads the application object for that without a lock while its destructor clears it.
void endApplicationSession()
{
    delete t_session.data();
}

} // namespace

QNetworkAccessManager& urlSession()
{
    if (!t_session) {
        QThread* thread = QThread::currentThread();
        const QCoreApplication* app = QCoreApplication::instance();
        t_session = new QNetworkAccessManager;
        if (app && app->thread() == thread)
            qAddPostRoutine(endApplicationSession);
        else
            QObject::connect(thread, &QThread::finished, t_session.data(), &QObject::deleteLater);
    }
    return *t_session;
}

DeviceAPITimeouts timeouts()
{
    return timeoutSetting().get();
}

void setTimeouts(const DeviceAPITimeouts& value)
{
    timeoutSetting().set(value);
}

qint64 maxReplyBytes(const QString& path)
{
    const QStringView endpoint = QStringView(path).left(path.indexOf(QLatin1Char('?')));
    for (const ReplyCap& cap : kReplyCaps) {
        if (endpoint == cap.path)
            return cap.bytes;
    }
    return DeviceAPIRequest {}.maxReplyBytes;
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
    return DeviceAPIRequest {method, request, {}, timeouts().perRequest, maxReplyBytes(path)};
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
    const auto overall = std::min(limits.resource, request.timeout);
    request.request.setTransferTimeout(static_cast<int>(limits.transferInactivity.count()));
    std::unique_ptr<QNetworkReply, DeleteLater> reply(startWithReadLimit(request));

    auto abortSwitch = std::make_shared<AbortSwitch>();
    abortSwitch->reply = reply.get();
    const auto abortFor = [abortSwitch, target = reply.get()](AbortCause cause) {
        if (abortSwitch->cause != AbortCause::none || target->isFinished())
            return;
        abortSwitch->cause = cause;
        target->abort();
    };
    auto body = std::make_shared<ReplyBody>(ReplyBody {{}, request.maxReplyBytes});
    // A body that keeps coming at full speed may leave the deadline's timer no turn, so each piece checks it too.
    const auto takeBody = [body, abortFor, target = reply.get(), until = QDeadlineTimer(overall)] {
        if (!body->take(*target))
            abortFor(AbortCause::tooLarge);
        else if (until.hasExpired())
            abortFor(AbortCause::deadline);
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), takeBody);
    new BodyPieceWatch(*reply, takeBody);
    // The reply finishes, and this coroutine resumes, inside the timer's signal: the timer must outlive it.
    std::unique_ptr<QTimer, DeleteLater> deadline(new QTimer);
    deadline->setSingleShot(true);
    QObject::connect(deadline.get(), &QTimer::timeout, reply.get(), [abortFor] { abortFor(AbortCause::deadline); });
    deadline->start(overall);
    const quint64 callback = cancel.onCancel([abortSwitch] { AbortSwitch::abortFromAnyThread(abortSwitch); });
    // Qt reports an untrusted certificate and a handshake the network cut short with the same error code;
    // only this signal, which comes before the reply fails, tells them apart.
    auto certificateRejected = std::make_shared<bool>(false);
    QObject::connect(reply.get(), &QNetworkReply::sslErrors, reply.get(),
        [certificateRejected](const QList<QSslError>& errors) { *certificateRejected = !errors.isEmpty(); });

    co_await replyFinished(reply.get());

    cancel.removeCallback(callback);
    abortSwitch->detach();
    deadline->stop();

    if (abortSwitch->cause == AbortCause::none && !body->take(*reply))
        abortSwitch->cause = AbortCause::tooLarge;
    switch (abortSwitch->cause) {
    case AbortCause::caller:
        throw TransportError::cancelled();
    case AbortCause::deadline:
        throw TransportError::timedOut();
    case AbortCause::tooLarge:
        throw TransportError(
            QNetworkReply::UnknownContentError, QStringLiteral("The Vantrel service sent a reply too large to take."));
    case AbortCause::none:
        break;
    }
    // Qt reports its own transfer time-out as a cancellation too.
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::OperationCanceledError)
        throw TransportError::timedOut();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isNetworkLayerError(error) || (error != QNetworkReply::NoError && !statusAttribute.isValid())) {
        if (*certificateRejected)
            throw TransportError::certificateRejected(reply->errorString());
        throw TransportError(error, reply->errorString());
    }

    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    if (auto apiError = errorEnvelope(body->bytes))
        throw *apiError;
    if (status < 200 || status > 299)
        throw DeviceAPIError::http(status);
    co_return std::move(body->bytes);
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
