/*
 * Sends requests to a local server over one socket and resumes each calling coroutine once its
 * wait has ended. call() takes the cached connection or makes one, writes the frame and suspends
 * on a PendingCall, which the connection finds by id when a reply, the time-out or a cancel comes.
 * The first ending wins and later ones are ignored. Losing the connection ends its open waits with
 * none and makes the client forget it, so the next call connects anew.
 */
#include "platform/ipc/ipc_client.h"

#include "core/kit/cancel_token.h"
#include "platform/ipc/ipc_frame.h"
#include "platform/logging/logger.h"

#include <QLocalSocket>
#include <QSet>
#include <QTimer>

#include <coroutine>
#include <map>
#include <memory>

namespace vantrel {

namespace {

constexpr qint64 kReadChunkBytes = 64 * 1024;

const Logger& ipcLog()
{
    static const Logger log(QStringLiteral("ipc"));
    return log;
}

// One call's wait: ended once, by the reply, the time-out, the caller's cancel or the loss of the connection.
// The caller resumes from the event loop, so whatever ended the wait (a socket's signal, a destructor) has
// returned before the caller's code runs again.
struct PendingCall
{
    std::optional<IpcValue> value;
    bool done = false;
    std::coroutine_handle<> waiter;
    CancelToken timer = CancelToken::create();

    static void finish(const std::shared_ptr<PendingCall>& call, std::optional<IpcValue> result)
    {
        if (call->done)
            return;
        call->done = true;
        call->value = std::move(result);
        // Ends the sleep of expireAfter(), which has nothing left to do for this call.
        call->timer.cancel();
        // finish() may run before the caller has suspended, for instance when the time-out passes
        // at once. The waiter is read only when the event loop gets here, and by then
        // await_suspend() has stored it. The captured pointer keeps the call alive until then.
        QTimer::singleShot(0, [call] {
            if (call->waiter)
                std::exchange(call->waiter, nullptr).resume();
        });
    }

    struct Awaiter
    {
        PendingCall& call;
        // Suspends even when the call is already done, because the resume queued by finish() is
        // what continues the caller.
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) noexcept { call.waiter = h; }
        void await_resume() const noexcept { }
    };
};

} // namespace

// Owns the socket and keeps two records of ids: m_pending has the calls still waiting,
// m_unanswered those the server still owes a reply. If call 7 times out, it leaves m_pending at
// once but stays in m_unanswered; the server's answer to the cancel then removes it there and is
// otherwise ignored.
class IpcClientConnection final : public QObject
{
public:
    IpcClientConnection(IpcClient* client, QLocalSocket* socket)
        : QObject(client)
        , m_client(client)
        , m_socket(socket)
    {
        m_socket->setParent(this);
        m_socket->setReadBufferSize(kReadChunkBytes);
        connect(m_socket, &QLocalSocket::readyRead, this, &IpcClientConnection::readReplies);
        connect(m_socket, &QLocalSocket::disconnected, this, &IpcClientConnection::lose);
        connect(m_socket, &QLocalSocket::errorOccurred, this, &IpcClientConnection::lose);
    }

    ~IpcClientConnection() override { finishAll(); }

    // Ids the server has not answered yet, given-up calls included until the server has answered their cancel.
    bool isFull() const { return m_unanswered.size() >= kMaxOutstandingIpcRequests; }
    bool isOpen() const { return !m_lost; }

    std::optional<quint64> send(const QString& method, IpcValue argument, std::shared_ptr<PendingCall> call)
    {
        const quint64 id = m_nextId++;
        const QByteArray frame = encodeFrame(IpcRequestFrame {id, method, std::move(argument)});
        // An empty frame means the request was too large, which fails this call alone. A short
        // write may leave a frame cut in the stream, so the whole connection is given up.
        if (frame.isEmpty() || m_socket->write(frame) != frame.size()) {
            if (!frame.isEmpty())
                lose();
            return std::nullopt;
        }
        // Recorded only after the write, so a failed send leaves no wait behind; call() returns
        // none itself in that case.
        m_unanswered.insert(id);
        m_pending.emplace(id, std::move(call));
        return id;
    }

    // Ends the call with no answer and asks the server to answer it at once, which frees its place on both ends.
    void giveUp(quint64 id)
    {
        const auto pending = m_pending.find(id);
        if (pending == m_pending.end())
            return;
        const auto call = std::move(pending->second);
        m_pending.erase(pending);
        PendingCall::finish(call, std::nullopt);
        const QByteArray frame = encodeFrame(IpcCancelFrame {id});
        if (m_socket->write(frame) != frame.size())
            lose();
    }

private:
    void readReplies()
    {
        while (!m_lost && m_socket->bytesAvailable() > 0) {
            m_reader.append(m_socket->read(kReadChunkBytes));
            while (!m_lost) {
                const auto body = m_reader.next();
                if (!body)
                    break;
                auto frame = decodeReplyFrame(*body);
                // A reply to an id that was not sent, or that was answered before, is as much a
                // violation as a body that does not decode.
                if (!frame || !m_unanswered.remove(frame->id))
                    return violation();
                const auto pending = m_pending.find(frame->id);
                if (pending == m_pending.end())
                    continue; // answered after its caller's time-out
                const auto call = std::move(pending->second);
                m_pending.erase(pending);
                PendingCall::finish(call, std::move(frame->value));
            }
            // next() gives none both for an incomplete frame and for an oversized one, so the
            // second case has to be asked for.
            if (m_reader.oversized())
                return violation();
        }
    }

    void violation()
    {
        ipcLog().error(QStringLiteral("ipc server dropped reason=malformed reply"));
        lose();
    }

    void lose()
    {
        if (m_lost)
            return;
        // Set before abort(), whose disconnected signal leads back here; the second entry then
        // returns at the top.
        m_lost = true;
        m_socket->abort();
        m_client->forget(this);
        // Deleted later because this may be running inside a signal of the socket, which is a
        // child of this object, or inside send() or giveUp().
        deleteLater();
        finishAll();
    }

    void finishAll()
    {
        // The map is emptied first, so the run from the destructor after lose() finds nothing to
        // end.
        auto pending = std::exchange(m_pending, {});
        for (auto& [id, call] : pending)
            PendingCall::finish(call, std::nullopt);
    }

    IpcClient* m_client;
    QLocalSocket* m_socket;
    IpcFrameReader m_reader;
    std::map<quint64, std::shared_ptr<PendingCall>> m_pending;
    QSet<quint64> m_unanswered;
    quint64 m_nextId = 1;
    bool m_lost = false;
};

namespace {

// The parameters are taken by value since they must last through the sleep; the connection may be
// gone by then, which the QPointer shows.
QCoro::Task<> expireAfter(QPointer<IpcClientConnection> connection, quint64 id, CancelToken timer, Clock* clock,
    std::chrono::milliseconds timeout)
{
    const bool elapsed = co_await clock->sleep(timeout, timer);
    if (elapsed && connection)
        connection->giveUp(id);
}

} // namespace

IpcClient::IpcClient(QString socketPath, IpcPeerRequirement serverRequirement, Clock* clock, QObject* parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
    , m_requirement(std::move(serverRequirement))
    , m_clock(clock)
{ }

IpcClient::~IpcClient() = default;

IpcClientConnection* IpcClient::connection()
{
    if (m_connection && m_connection->isOpen())
        return m_connection;
    auto socket = std::make_unique<QLocalSocket>();
    // A local connect completes at once or fails; one still pending means a server too busy to serve.
    socket->connectToServer(m_socketPath);
    if (socket->state() != QLocalSocket::ConnectedState) {
        socket->abort();
        return nullptr;
    }
    const IpcPeerCheck check = checkIpcPeer(socket->socketDescriptor(), m_requirement);
    if (!check.peer) {
        ipcLog().error(QStringLiteral("ipc server refused pid=%1 reason=%2").arg(check.pid).arg(check.refusal));
        socket->abort();
        return nullptr;
    }
    // The connection becomes the socket's parent, so ownership passes here, after the peer check
    // has succeeded.
    m_connection = new IpcClientConnection(this, socket.release());
    return m_connection;
}

void IpcClient::forget(IpcClientConnection* connection)
{
    if (m_connection == connection)
        m_connection = nullptr;
}

QCoro::Task<std::optional<IpcValue>> IpcClient::call(
    QString method, IpcValue argument, std::chrono::milliseconds timeout, CancelToken cancel)
{
    if (cancel.isCancelled())
        co_return std::nullopt;
    const QPointer<IpcClientConnection> connection = this->connection();
    if (!connection || connection->isFull())
        co_return std::nullopt;
    auto pending = std::make_shared<PendingCall>();
    const auto id = connection->send(method, std::move(argument), pending);
    if (!id)
        co_return std::nullopt;
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // Task object.
    expireAfter(connection, *id, pending->timer, m_clock, timeout);
    // The callback holds just a weak pointer and the id. giveUp() ignores an id that is no longer
    // pending, so a cancel after the reply or the time-out does nothing.
    const quint64 cancelled = cancel.onCancel([connection, id = *id] {
        if (connection)
            connection->giveUp(id);
    });
    // The client may be destroyed during this wait, which ends the call with none; from here on
    // only locals may be used, no members.
    co_await PendingCall::Awaiter {*pending};
    cancel.removeCallback(cancelled);
    // GCC 12 frees the frame's locals before reading a co_return operand that names them; copy first.
    std::optional<IpcValue> value = std::move(pending->value);
    co_return value;
}

} // namespace vantrel
