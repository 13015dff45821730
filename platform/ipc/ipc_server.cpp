#include "platform/ipc/ipc_server.h"

#include "platform/ipc/ipc_frame.h"
#include "platform/logging/logger.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSet>

#include <sys/stat.h>
#include <unistd.h>

namespace vantrel {

namespace {

// Replies a client has left unread before it is cut off.
constexpr qint64 kMaxUnreadReplyBytes = 4 * kMaxIpcFrameBytes;
constexpr qint64 kReadChunkBytes = 64 * 1024;

const Logger& ipcLog()
{
    static const Logger log(QStringLiteral("ipc"));
    return log;
}

bool prepareFolder(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0755) == 0)
        ::chmod(path.constData(), 0755);
    struct stat info
    {
    };
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        ipcLog().error(QStringLiteral("ipc folder unavailable path=%1").arg(folder));
        return false;
    }
    if (info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH))) {
        ipcLog().error(QStringLiteral("ipc folder not private path=%1").arg(folder));
        return false;
    }
    return true;
}

} // namespace

class IpcServerConnection final : public QObject
{
public:
    IpcServerConnection(IpcServer* server, QLocalSocket* socket, IpcPeer peer)
        : QObject(server)
        , m_server(server)
        , m_socket(socket)
        , m_peer(peer)
    {
        m_socket->setParent(this);
        m_socket->setReadBufferSize(kReadChunkBytes);
        connect(m_socket, &QLocalSocket::readyRead, this, &IpcServerConnection::readFrames);
        connect(m_socket, &QLocalSocket::disconnected, this, &IpcServerConnection::leave);
    }

    void sendReply(quint64 id, const IpcValue& value)
    {
        if (m_dropped || !m_outstanding.remove(id))
            return;
        QByteArray frame = encodeFrame(IpcReplyFrame {id, value});
        if (frame.isEmpty())
            frame = encodeFrame(IpcReplyFrame {id, std::monostate {}});
        m_socket->write(frame);
        if (m_socket->bytesToWrite() > kMaxUnreadReplyBytes)
            drop(QStringLiteral("replies left unread"));
    }

    void readFrames()
    {
        while (!m_dropped && m_socket->bytesAvailable() > 0) {
            m_reader.append(m_socket->read(kReadChunkBytes));
            while (!m_dropped) {
                const auto body = m_reader.next();
                if (!body)
                    break;
                handleFrame(*body);
            }
            if (m_reader.oversized())
                drop(QStringLiteral("frame above the size cap"));
        }
    }

    // Also called once the client's side closes.
    void leave()
    {
        if (m_left)
            return;
        m_left = true;
        m_dropped = true;
        emit m_server->clientLeft();
        deleteLater();
    }

private:
    void handleFrame(const QByteArray& body)
    {
        auto frame = decodeRequestFrame(body);
        if (!frame)
            return drop(QStringLiteral("malformed frame"));
        if (m_outstanding.contains(frame->id))
            return drop(QStringLiteral("request id in use"));
        if (m_outstanding.size() >= kMaxOutstandingIpcRequests)
            return drop(QStringLiteral("too many outstanding requests"));
        if (const auto refusal = m_server->recheckClient(m_socket->socketDescriptor(), m_peer))
            return drop(*refusal);
        m_outstanding.insert(frame->id);
        m_server->dispatch(this, frame->id, IpcRequest {m_peer, frame->method, std::move(frame->argument)});
    }

    void drop(const QString& reason)
    {
        if (m_dropped)
            return;
        m_dropped = true;
        ipcLog().error(QStringLiteral("ipc client dropped pid=%1 reason=%2").arg(m_peer.pid).arg(reason));
        m_socket->abort();
        leave();
    }

    IpcServer* m_server;
    QLocalSocket* m_socket;
    IpcPeer m_peer;
    IpcFrameReader m_reader;
    QSet<quint64> m_outstanding;
    bool m_dropped = false;
    bool m_left = false;
};

IpcReply::IpcReply(QPointer<IpcServerConnection> connection, quint64 id, IpcValue defaultValue)
    : m_connection(std::move(connection))
    , m_id(id)
    , m_default(std::move(defaultValue))
{ }

IpcReply::IpcReply(IpcReply&& other) noexcept
    : m_connection(std::move(other.m_connection))
    , m_id(other.m_id)
    , m_default(std::move(other.m_default))
    , m_sent(std::exchange(other.m_sent, true))
{ }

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

IpcServer::IpcServer(IpcPeerRequirement clientRequirement, QObject* parent)
    : QObject(parent)
    , m_requirement(std::move(clientRequirement))
    , m_server(new QLocalServer(this))
{
    connect(m_server, &QLocalServer::newConnection, this, &IpcServer::acceptPending);
}

IpcServer::~IpcServer() = default;

void IpcServer::registerMethod(const QString& name, IpcValue defaultReply, IpcHandler handler)
{
    m_methods.insert(name, Method {std::move(defaultReply), std::move(handler)});
}

bool IpcServer::listen(const QString& socketPath)
{
    if (!prepareFolder(QFileInfo(socketPath).absolutePath()))
        return false;
    QLocalServer::removeServer(socketPath);
    m_server->setSocketOptions(QLocalServer::WorldAccessOption);
    if (!m_server->listen(socketPath)) {
        ipcLog().error(QStringLiteral("ipc listen failed path=%1 reason=%2").arg(socketPath, m_server->errorString()));
        return false;
    }
    return true;
}

void IpcServer::acceptPending()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        const IpcPeerCheck check = checkIpcClient(socket->socketDescriptor(), m_requirement);
        if (!check.peer) {
            ipcLog().error(QStringLiteral("ipc client refused pid=%1 reason=%2").arg(check.pid).arg(check.refusal));
            emit clientRefused(check.pid, check.refusal);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        new IpcServerConnection(this, socket, *check.peer);
        emit clientConnected(check.peer->pid);
    }
}

std::optional<QString> IpcServer::recheckClient(qintptr socket, const IpcPeer& peer) const
{
    return recheckIpcClient(socket, peer, m_requirement);
}

void IpcServer::dispatch(IpcServerConnection* connection, quint64 id, IpcRequest request)
{
    const auto method = m_methods.constFind(request.method);
    if (method == m_methods.constEnd()) {
        connection->sendReply(id, std::monostate {});
        return;
    }
    const IpcHandler handler = method->handler;
    IpcReply reply(QPointer<IpcServerConnection>(connection), id, method->defaultReply);
    try {
        handler(std::move(request), std::move(reply));
    } catch (...) {
        // The handler's reply, unsent, has already answered with the default.
    }
}

} // namespace vantrel
