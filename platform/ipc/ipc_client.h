#pragma once

#include "core/kit/cancel_token.h"
#include "core/kit/clock.h"
#include "platform/ipc/ipc_peer.h"
#include "platform/ipc/ipc_value.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcorotask.h>

#include <chrono>
#include <optional>

namespace vantrel {

class IpcClientConnection;

// The client end of a local service: one cached connection, made on the first call and again on the
// first call after it was lost. The server is checked before a request is written. Calls may overlap;
// replies are matched by id. A call that ends without its reply tells the server, which frees its place.
// Callers always resume from the event loop, never inside the client's own code. Use it on one thread.
class IpcClient final : public QObject
{
    Q_OBJECT

public:
    IpcClient(QString socketPath, IpcPeerRequirement serverRequirement, Clock* clock = &Clock::system(),
        QObject* parent = nullptr);
    ~IpcClient() override;

    // The reply's value, or none: no server, a refused server, a lost connection, too many calls in
    // flight, no reply within `timeout`, or `cancel` fired first. A reply after that is dropped. Never throws.
    QCoro::Task<std::optional<IpcValue>> call(
        QString method, IpcValue argument, std::chrono::milliseconds timeout, CancelToken cancel = {});

private:
    friend class IpcClientConnection;
    IpcClientConnection* connection();
    void forget(IpcClientConnection* connection);

    QString m_socketPath;
    IpcPeerRequirement m_requirement;
    Clock* m_clock;
    QPointer<IpcClientConnection> m_connection;
};

} // namespace vantrel
