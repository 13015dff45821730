#pragma once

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
// replies are matched by id. Use it on one thread.
class IpcClient final : public QObject
{
    Q_OBJECT

public:
    IpcClient(QString socketPath, IpcPeerRequirement serverRequirement, Clock* clock = &Clock::system(),
        QObject* parent = nullptr);
    ~IpcClient() override;

    // The reply's value, or none: no server, a refused server, a lost connection, too many calls in
    // flight, or no reply within `timeout`. A reply after the time-out is dropped. Never throws.
    QCoro::Task<std::optional<IpcValue>> call(QString method, IpcValue argument, std::chrono::milliseconds timeout);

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
