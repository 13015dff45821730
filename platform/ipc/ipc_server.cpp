/*
 * Runs a local socket service that answers each request once. A new descriptor passes cheap user
 * and budget tests, then waits in its user's queue for the full process check on a pool thread,
 * and only then becomes a connection object. That object cuts the byte stream into frames, checks
 * the peer again before each request and passes the request to its registered handler with a reply
 * object that falls back to a default. Connections share one budget: what accept() admits must be
 * released exactly once, by a failed check, a failed setup or the connection's end.
 */
#include "platform/ipc/ipc_server.h"

#include "core/kit/task_slot.h"
#include "platform/ipc/ipc_frame.h"
#include "platform/logging/logger.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtConcurrent/QtConcurrentRun>

#include <qcorofuture.h>

#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

namespace {

// Threads checking new peers: each user's peers are checked one at a time, so this many users are served at once.
constexpr int kCheckThreads = 4;
// Replies a client has left unread before it is cut off.
constexpr qint64 kMaxUnreadReplyBytes = 4 * kMaxIpcFrameBytes;
// Caps both the socket's read buffer and a single read, so a client that sends faster than its
// frames are handled is held back by the kernel and does not grow memory here.
constexpr qint64 kReadChunkBytes = 64 * 1024;

const Logger& ipcLog()
{
    static const Logger log(QStringLiteral("ipc"));
    return log;
}

// Creates the folder when it is missing, but decides on what is there afterwards: a failed mkdir
// is not an error in itself, since the folder may already exist.
bool prepareFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    // The umask cuts the mode given to mkdir: under 077, 0755 becomes 0700 and other users could
    // not reach the socket. An existing folder keeps its mode and is only tested below.
    if (::mkdir(path.constData(), 0755) == 0)
        ::chmod(path.constData(), 0755);
    struct stat info
    {
    };
    // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
    // test even when it points to a directory.
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        ipcLog().error(QStringLiteral("ipc folder unavailable path=%1").arg(folder));
        return false;
    }
    // Whoever can write to the folder could replace the socket in it. Mode 0755 passes; 0775 is
    // refused for its group write bit.
    if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH))) {
        ipcLog().error(QStringLiteral("ipc folder not private path=%1").arg(folder));
        return false;
    }
    return true;
}

} // namespace

// Hands each accepted descriptor to the server before anything of it is read.
class IpcServer::Listener final : public QLocalServer
{
public:
    explicit Listener(IpcServer* server)
        : QLocalServer(server)
        , m_server(server)
    { }

protected:
    // The descriptor gets an owner at once, so each refusal further on closes it just by
    // returning.
    void incomingConnection(quintptr socket) override { m_server->accept(UniqueFd(int(socket))); }

private:
    IpcServer* m_server;
};

// One admitted client, from admission until leave(). It owns the socket and deletes itself;
// handlers reach it only through the QPointer in their IpcReply, so they may outlive it.
class IpcServerConnection final : public QObject
{
public:
    IpcServerConnection(
        IpcServer* server, QLocalSocket* socket, IpcPeer peer, std::shared_ptr<const IpcPeerProcess> process)
        : QObject(server)
        , m_server(server)
        , m_socket(socket)
        , m_peer(peer)
        , m_process(std::move(process))
    {
        m_socket->setParent(this);
        m_socket->setReadBufferSize(kReadChunkBytes);
        connect(m_socket, &QLocalSocket::readyRead, this, &IpcServerConnection::readFrames);
        connect(m_socket, &QLocalSocket::disconnected, this, &IpcServerConnection::leave);
        // No bytes and no requests yet, so this starts the idle time: a client that connects and
        // stays silent is closed too.
        watchTime();
    }

    // Taking the id out of m_outstanding is what limits a request to one reply: a handler that
    // answers after a cancel finds the id gone and nothing is written.
    void sendReply(quint64 id, const IpcValue& value)
    {
        if (m_dropped || !m_outstanding.remove(id))
            return;
        // An empty frame means the value was too large; the client then gets a reply without a
        // value instead of waiting for ever.
        QByteArray frame = encodeFrame(IpcReplyFrame {id, value});
        if (frame.isEmpty())
            frame = encodeFrame(IpcReplyFrame {id, std::monostate {}});
        m_socket->write(frame);
        // The limit is 4 * 256 KiB = 1 MiB of replies not yet handed to the kernel.
        if (m_socket->bytesToWrite() > kMaxUnreadReplyBytes)
            return drop(QStringLiteral("replies left unread"));
        watchTime();
    }

    // Handling a frame can drop the client, so both loops test m_dropped on each round. The object
    // itself stays valid, as leave() only schedules its deletion.
    void readFrames()
    {
        bool requested = false;
        while (!m_dropped && m_socket->bytesAvailable() > 0) {
            m_reader.append(m_socket->read(kReadChunkBytes));
            while (!m_dropped) {
                const auto body = m_reader.next();
                if (!body)
                    break;
                requested = true;
                handleFrame(*body);
            }
            // Judged after all complete bodies are taken, so only the unfinished rest counts
            // against the budget.
            if (m_reader.oversized())
                drop(QStringLiteral("frame above the size cap"));
            else if (!m_dropped && !holdPartialFrame())
                drop(QStringLiteral("partial frames above the memory cap"));
        }
        // A request restarts the idle time, and the time of the frame after it.
        if (!m_dropped)
            watchTime(requested);
    }

    // Also called once the client's side closes.
    void leave()
    {
        if (m_left)
            return;
        // Set first, because abort() can emit disconnected and lead here before close() calls this
        // itself; the budget must be released and clientLeft emitted only once.
        m_left = true;
        m_dropped = true;
        m_deadline.cancel();
        m_server->m_budget.release(m_peer.uid, std::exchange(m_buffered, 0));
        // The table is swapped out before cancelling, so a handler that reacts at once cannot
        // change what is being iterated.
        for (const CancelToken& givenUp : std::exchange(m_outstanding, {}))
            givenUp.cancel();
        emit m_server->clientLeft(m_peer.uid);
        // Deferred, since readFrames() or sendReply() may still be running further up the stack.
        deleteLater();
    }

private:
    // What the client owes: nothing while replies are outstanding, its next request, or the rest
    // of a frame it began.
    enum class Waiting { nothing, request, frameEnd };

    void handleFrame(const QByteArray& body)
    {
        auto decoded = decodeClientFrame(body);
        if (!decoded)
            return drop(QStringLiteral("malformed frame"));
        // Handled before the limit on outstanding requests, so a client with all 16 in use can
        // still cancel one.
        if (const auto* cancel = std::get_if<IpcCancelFrame>(&*decoded))
            return cancelRequest(cancel->id);
        auto& frame = std::get<IpcRequestFrame>(*decoded);
        // An id must be unique only among unanswered requests; it may be used again once its reply
        // is sent.
        if (m_outstanding.contains(frame.id))
            return drop(QStringLiteral("request id in use"));
        if (m_outstanding.size() >= kMaxOutstandingIpcRequests)
            return drop(QStringLiteral("too many outstanding requests"));
        // Asked for each request because the process may have started another program, or its user
        // logged out, since it was accepted.
        if (const auto refusal = m_server->recheckClient(m_peer, m_process.get()))
            return drop(*refusal);
        if (!m_server->m_budget.spendCall(m_peer.uid, m_server->m_clock->elapsed())) {
            m_server->m_refusedCallLog.write(m_peer.uid,
                QStringLiteral("ipc call refused pid=%1 reason=calls above the user's rate").arg(m_peer.pid));
            // Going over the rate costs the call, not the connection. The id is entered first
            // because sendReply() ignores ids it does not find here.
            m_outstanding.insert(frame.id, CancelToken());
            return sendReply(frame.id, std::monostate {});
        }
        const CancelToken givenUp = CancelToken::create();
        // Entered before the dispatch, since a handler may answer before it returns.
        m_outstanding.insert(frame.id, givenUp);
        m_server->dispatch(this, frame.id, IpcRequest {m_peer, frame.method, std::move(frame.argument)}, givenUp);
    }

    // The client gave the request up: it is answered now, and its handler learns that nobody waits any more.
    // An id already answered is no fault: the reply and the cancel crossed.
    void cancelRequest(quint64 id)
    {
        // Copied before sendReply() removes the entry. The reply goes out before the cancel, so
        // whatever the handler sends in response finds the id already answered.
        const CancelToken givenUp = m_outstanding.value(id);
        sendReply(id, std::monostate {});
        givenUp.cancel();
    }

    // Counts the bytes of the frame not yet complete against the user's and the server's share.
    bool holdPartialFrame()
    {
        const qsizetype buffered = m_reader.buffered();
        if (!m_server->m_budget.rebuffer(m_peer.uid, m_buffered, buffered))
            return false;
        // Changed only once the budget took the new size, so leave() gives back the amount last
        // accepted.
        m_buffered = buffered;
        return true;
    }

    // Bounds the wait for what the peer owes: the rest of a frame once it began, or its next request while
    // no reply is outstanding. A frame still coming keeps the deadline of its first byte.
    void watchTime(bool restart = false)
    {
        // An unfinished frame comes first: with a request outstanding and half a frame buffered,
        // the mid-frame limit still runs.
        const Waiting waiting = m_reader.buffered() > 0 ? Waiting::frameEnd
            : m_outstanding.isEmpty()                   ? Waiting::request
                                                        : Waiting::nothing;
        if (waiting == m_waiting && !restart)
            return;
        m_waiting = waiting;
        // While only replies are outstanding no time limit runs, so a slow handler does not cost
        // the client its connection.
        if (waiting == Waiting::nothing) {
            m_deadline.cancel();
            return;
        }
        const bool idle = waiting == Waiting::request;
        closeAfter(m_server->m_clock, idle ? m_server->m_limits.idle : m_server->m_limits.midFrame,
            m_deadline.restart(), this, idle);
    }

    // Static, with its arguments held by value, because the connection may be deleted during the
    // sleep; only the QPointer tells whether it still exists.
    static QCoro::Task<> closeAfter(Clock* clock, std::chrono::milliseconds limit, CancelToken cancel,
        QPointer<IpcServerConnection> self, bool idle)
    {
        const bool elapsed = co_await clock->sleep(limit, cancel);
        if (!elapsed || !self || cancel.isCancelled())
            co_return;
        // Routine for a client that keeps its connection for later calls, so not logged.
        if (idle)
            self->close();
        else
            self->drop(QStringLiteral("frame not finished in time"));
    }

    void drop(const QString& reason)
    {
        if (m_dropped)
            return;
        m_server->m_droppedLog.write(
            m_peer.uid, QStringLiteral("ipc client dropped pid=%1 reason=%2").arg(m_peer.pid).arg(reason));
        close();
    }

    void close()
    {
        if (m_dropped)
            return;
        // Set before abort(), so that nothing run by its signals reads or replies any more. The
        // leave() below covers an abort that emits nothing.
        m_dropped = true;
        m_socket->abort();
        leave();
    }

    IpcServer* m_server;
    QLocalSocket* m_socket;
    IpcPeer m_peer;
    std::shared_ptr<const IpcPeerProcess> m_process;
    IpcFrameReader m_reader;
    // The requests not answered yet, each with the token that tells its handler when the client gave it up.
    QHash<quint64, CancelToken> m_outstanding;
    // Partial-frame bytes counted against the budget.
    qsizetype m_buffered = 0;
    // Starts as nothing so that the constructor's watchTime() sees a change and sets the first
    // deadline.
    Waiting m_waiting = Waiting::nothing;
    TaskSlot m_deadline;
    bool m_dropped = false;
    bool m_left = false;
};

IpcReply::IpcReply(QPointer<IpcServerConnection> connection, quint64 id, IpcValue defaultValue, CancelToken givenUp)
    : m_connection(std::move(connection))
    , m_id(id)
    , m_default(std::move(defaultValue))
    , m_givenUp(std::move(givenUp))
{ }

// The source is marked as sent, or its destructor would answer with the default before the new
// owner could reply.
IpcReply::IpcReply(IpcReply&& other) noexcept
    : m_connection(std::move(other.m_connection))
    , m_id(other.m_id)
    , m_default(std::move(other.m_default))
    , m_givenUp(other.m_givenUp)
    , m_sent(std::exchange(other.m_sent, true))
{ }

// A handler that returns without answering, or throws, still gives the client the method's
// default.
IpcReply::~IpcReply()
{
    if (!m_sent)
        send(m_default);
}

void IpcReply::send(IpcValue value)
{
    if (std::exchange(m_sent, true))
        return;
    if (m_connection)
        m_connection->sendReply(m_id, value);
}

IpcServer::IpcServer(IpcPeerRequirement clientRequirement, IpcServerLimits limits, Clock* clock, QObject* parent)
    : QObject(parent)
    , m_requirement(std::move(clientRequirement))
    , m_limits(limits)
    , m_clock(clock)
    , m_budget(limits)
    , m_refusedLog(ipcLog(), LogLevel::error, QStringLiteral("ipc client refused"), clock)
    , m_droppedLog(ipcLog(), LogLevel::error, QStringLiteral("ipc client dropped"), clock)
    , m_refusedCallLog(ipcLog(), LogLevel::error, QStringLiteral("ipc call refused"), clock)
    , m_server(new Listener(this))
{
    m_checks.setMaxThreadCount(kCheckThreads);
}

IpcServer::~IpcServer() = default;

// Registering a name again replaces its handler and default.
void IpcServer::registerMethod(const QString& name, IpcValue defaultReply, IpcHandler handler)
{
    m_methods.insert(name, Method {std::move(defaultReply), std::move(handler)});
}

bool IpcServer::listen(const QString& socketPath)
{
    if (!prepareFolder(QFileInfo(socketPath).absolutePath()))
        return false;
    // A socket file left by an earlier run would make listening fail, so it is removed first.
    QLocalServer::removeServer(socketPath);
    // Any user may connect; who is served is decided by the checks from accept() on.
    m_server->setSocketOptions(QLocalServer::WorldAccessOption);
    if (!m_server->listen(socketPath)) {
        ipcLog().error(QStringLiteral("ipc listen failed path=%1 reason=%2").arg(socketPath, m_server->errorString()));
        return false;
    }
    return true;
}

void IpcServer::accept(UniqueFd socket)
{
    const auto credentials = readIpcPeerCredentials(socket.get());
    if (!credentials)
        return refuse(0, std::nullopt, QStringLiteral("no peer credentials"));
    const uint uid = credentials->uid;
    auto refusal = refusedUser(uid, m_requirement);
    // The budget is asked last, so a user refused above takes no place in it.
    if (!refusal && !m_budget.admit(uid, m_clock->elapsed()))
        refusal = QStringLiteral("too many connections");
    if (refusal)
        return refuse(credentials->pid, uid, *refusal);
    // A user's entry exists exactly while checkInTurn() runs for that user. Of three quick
    // connections, the first starts it and the other two only join the queue.
    auto [waiting, first] = m_waitingForCheck.try_emplace(uid);
    waiting->second.push_back(std::move(socket));
    if (first)
        checkInTurn(uid);
}

QCoro::Task<> IpcServer::checkInTurn(uint uid)
{
    const QPointer<IpcServer> self(this);
    for (;;) {
        // Looked up again on each round, as other users' entries may have come and gone during the
        // wait.
        auto waiting = m_waitingForCheck.find(uid);
        if (waiting->second.empty()) {
            m_waitingForCheck.erase(waiting);
            co_return;
        }
        UniqueFd socket = std::move(waiting->second.front());
        waiting->second.pop_front();
        // The pool gets only the number; the owner stays in this coroutine and keeps the
        // descriptor open while it is checked.
        const qintptr descriptor = socket.get();
        IpcClientCheck check = co_await QtConcurrent::run(&m_checks, checkIpcClient, descriptor, m_requirement);
        // Gone meanwhile: the pool waited for the check, and the connection closes with this frame.
        if (!self)
            co_return;
        if (!check.check.peer) {
            // Gives back the place taken in accept(); nothing was buffered yet, hence 0.
            m_budget.release(uid, 0);
            refuse(check.check.pid, uid, check.check.refusal);
            continue;
        }
        admit(std::move(socket), std::move(check));
    }
}

void IpcServer::admit(UniqueFd socket, IpcClientCheck check)
{
    auto* connection = new QLocalSocket(this);
    if (!connection->setSocketDescriptor(qintptr(socket.get()))) {
        delete connection;
        m_budget.release(check.check.peer->uid, 0);
        return refuse(check.check.pid, check.check.peer->uid, QStringLiteral("the connection is broken"));
    }
    // The QLocalSocket owns the descriptor from here on; without this it would be closed twice. On
    // the failure path above, the UniqueFd still closes it.
    socket.release();
    new IpcServerConnection(this, connection, *check.check.peer, std::move(check.process));
    emit clientConnected(check.check.peer->pid, check.check.peer->uid);
}

void IpcServer::refuse(qint64 pid, std::optional<uint> uid, const QString& reason)
{
    const QString line = QStringLiteral("ipc client refused pid=%1 reason=%2").arg(pid).arg(reason);
    if (uid)
        m_refusedLog.write(*uid, line);
    else
        m_refusedLog.write(line);
    emit clientRefused(pid, reason);
}

std::optional<QString> IpcServer::recheckClient(const IpcPeer& peer, const IpcPeerProcess* process) const
{
    return recheckIpcClient(peer, process, m_requirement);
}

void IpcServer::dispatch(IpcServerConnection* connection, quint64 id, IpcRequest request, CancelToken givenUp)
{
    const auto method = m_methods.constFind(request.method);
    if (method == m_methods.constEnd()) {
        // An unknown method is answered without a value, and the connection stays open.
        connection->sendReply(id, std::monostate {});
        return;
    }
    // A copy, so a handler that registers methods while it runs cannot change the function being
    // called.
    const IpcHandler handler = method->handler;
    IpcReply reply(QPointer<IpcServerConnection>(connection), id, method->defaultReply, std::move(givenUp));
    try {
        handler(std::move(request), std::move(reply));
    } catch (...) {
        // The handler's reply, unsent, has already answered with the default.
    }
}

} // namespace vantrel
