#pragma once

#include "core/kit/cancel_token.h"
#include "core/kit/clock.h"
#include "platform/ipc/ipc_connection_budget.h"
#include "platform/ipc/ipc_peer.h"
#include "platform/ipc/ipc_value.h"
#include "platform/logging/rate_limited_log.h"
#include "platform/posix/unique_fd.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include <deque>
#include <functional>
#include <map>
#include <memory>

class QLocalServer;

namespace vantrel {

class IpcServerConnection;

struct IpcRequest
{
    IpcPeer peer;
    QString method;
    IpcValue argument;
};

// The one reply to a request. Sending twice sends once; a reply that is dropped unsent sends its
// method's default value. Use it on the server's thread only.
class IpcReply final
{
public:
    IpcReply(QPointer<IpcServerConnection> connection, quint64 id, IpcValue defaultValue, CancelToken givenUp);
    IpcReply(IpcReply&& other) noexcept;
    IpcReply& operator=(IpcReply&&) = delete;
    IpcReply(const IpcReply&) = delete;
    IpcReply& operator=(const IpcReply&) = delete;
    ~IpcReply();

    void send(IpcValue value);
    // Cancelled once the client no longer waits for this reply: it gave the request up or left. Whatever
    // is sent after that goes nowhere, so a handler that keeps the reply waiting lets it go then.
    const CancelToken& givenUp() const { return m_givenUp; }

private:
    QPointer<IpcServerConnection> m_connection;
    quint64 m_id = 0;
    IpcValue m_default;
    CancelToken m_givenUp;
    bool m_sent = false;
};

using IpcHandler = std::function<void(IpcRequest, IpcReply)>;

// A Unix-domain stream socket that serves registered methods to accepted peers. Each connection's peer is
// checked before any of its bytes is read, on a thread of the server's pool and one connection of a user at a
// time, so that a peer slow to check holds up neither the server's thread nor other users; before each request
// the cheap part of the check runs again. Connections and requests count against the limits of their user and
// of the server; a connection above them is closed at once, a request above its user's rate gets a reply
// without a value. A peer that fails the check, breaks the wire format, sends a frame above the cap, reuses an
// outstanding id, has too many requests outstanding, leaves its replies unread, holds partial frames above its
// share or takes too long over a frame is disconnected, and so is one that stays idle too long. Unknown methods
// get a reply without a value, and so does a request its client cancels. Refusals are logged a few at a time
// per user.
// Everything but the checks at acceptance runs on the server's thread.
class IpcServer final : public QObject
{
    Q_OBJECT

public:
    explicit IpcServer(IpcPeerRequirement clientRequirement, IpcServerLimits limits = {},
        Clock* clock = &Clock::system(), QObject* parent = nullptr);
    ~IpcServer() override;

    void registerMethod(const QString& name, IpcValue defaultReply, IpcHandler handler);

    // Listens at `socketPath`, replacing a stale socket there; every local user may connect. The folder is
    // created (mode 0755) when missing and must belong to this process's user and be writable by it alone.
    bool listen(const QString& socketPath);

signals:
    void clientConnected(qint64 pid, uint uid);
    void clientRefused(qint64 pid, const QString& reason);
    void clientLeft(uint uid);

private:
    friend class IpcServerConnection;
    struct Method
    {
        IpcValue defaultReply;
        IpcHandler handler;
    };

    class Listener;

    void accept(UniqueFd socket);
    // Checks the user's connections waiting for it one after another.
    QCoro::Task<> checkInTurn(uint uid);
    void admit(UniqueFd socket, IpcClientCheck check);
    void refuse(qint64 pid, std::optional<uint> uid, const QString& reason);
    // Why the client may no longer be served, if it may not.
    std::optional<QString> recheckClient(const IpcPeer& peer, const IpcPeerProcess* process) const;
    void dispatch(IpcServerConnection* connection, quint64 id, IpcRequest request, CancelToken givenUp);

    IpcPeerRequirement m_requirement;
    IpcServerLimits m_limits;
    Clock* m_clock;
    IpcConnectionBudget m_budget;
    RateLimitedLog m_refusedLog;
    RateLimitedLog m_droppedLog;
    RateLimitedLog m_refusedCallLog;
    QLocalServer* m_server;
    QHash<QString, Method> m_methods;
    // Per user, the accepted connections waiting for their check; a user is in the map while one of its checks
    // runs.
    std::map<uint, std::deque<UniqueFd>> m_waitingForCheck;
    // Destroyed before the connections: it waits for the checks still running.
    QThreadPool m_checks;
};

} // namespace vantrel
