#pragma once

#include "core/kit/cancel_token.h"
#include "core/kit/clock.h"
#include "platform/ipc/ipc_server.h"

#include <qcorotask.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>

namespace vantrel {

// The calls that wait for the tunnel's status to move. Every wait ends: with the new status when it changes,
// or with the status as it stands once `bound` has passed, so that no caller waits into its own time-out; a
// wait whose client gave it up or left goes at once and frees its place. Each user has places of its own, so
// one user holding all of them changes nothing for another. Use it on the server's thread.
class StatusChangeWaits final
{
public:
    using CurrentStatus = std::function<IpcValue()>;

    StatusChangeWaits(
        std::size_t capacityPerUser, std::chrono::milliseconds bound, Clock* clock, CurrentStatus current);
    ~StatusChangeWaits();
    StatusChangeWaits(const StatusChangeWaits&) = delete;
    StatusChangeWaits& operator=(const StatusChangeWaits&) = delete;

    // Keeps `reply` of the user `uid` waiting; answers it at once with the current status while that user's
    // places are all taken.
    void add(uint uid, IpcReply reply);
    void answerAll(const IpcValue& status);

private:
    struct Wait
    {
        uint uid = 0;
        std::unique_ptr<IpcReply> reply;
        // Ends the wait's timer once the wait is answered or dropped.
        CancelToken ended;
        quint64 givenUpCallback = 0;
    };

    QCoro::Task<> expire(quint64 id, CancelToken ended);
    // Takes the wait out and stops its timer; its reply is the caller's to send or drop.
    std::unique_ptr<IpcReply> take(quint64 id);
    std::unique_ptr<IpcReply> release(Wait& wait);

    std::size_t m_capacityPerUser;
    std::chrono::milliseconds m_bound;
    Clock* m_clock;
    CurrentStatus m_current;
    std::map<quint64, Wait> m_waits;
    // Places taken, per user with any.
    std::map<uint, std::size_t> m_taken;
    quint64 m_nextId = 1;
};

} // namespace vantrel
