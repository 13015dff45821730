#pragma once

#include <QHash>
#include <QtGlobal>

#include <chrono>

namespace vantrel {

// What the accepted connections of one server may hold. Each user has a share of its own, well below the
// server's total, so one user's flood never takes what another user's agent needs.
struct IpcServerLimits
{
    int connectionsPerUser = 16;
    int connections = 128;
    // Bytes of frames begun but not yet complete; a frame is at most 256 KiB.
    qsizetype partialFrameBytesPerUser = 1024 * 1024;
    qsizetype partialFrameBytes = 8 * 1024 * 1024;
    // A connection that awaits no reply and sends nothing is closed after `idle`; a frame must be complete
    // within `midFrame` of its first byte.
    std::chrono::milliseconds idle {5 * 60'000};
    std::chrono::milliseconds midFrame {10'000};
    // Connections and requests each user may make: this many a second on average, up to `callBurstPerUser` at
    // once. An agent makes a few at start and one now and then.
    int callsPerSecondPerUser = 50;
    int callBurstPerUser = 100;
};

// The server's count of connections, partial-frame bytes and calls, per peer user and in all.
class IpcConnectionBudget final
{
public:
    explicit IpcConnectionBudget(const IpcServerLimits& limits)
        : m_limits(limits)
    { }

    // Takes a connection for `uid`; false when that user or the server already holds as many as allowed, or the
    // user connects faster than its rate of calls.
    bool admit(uint uid, std::chrono::milliseconds now);
    // Gives back a connection of `uid` with the partial-frame bytes it held.
    void release(uint uid, qsizetype buffered);
    // Moves the partial-frame bytes held for a connection of `uid` from `before` to `after`; false, and
    // nothing changes, when `after` would take that user or the server over its share.
    bool rebuffer(uint uid, qsizetype before, qsizetype after);
    // Takes one call of `uid` at `now` (continuous time); false when the user calls faster than its rate.
    bool spendCall(uint uid, std::chrono::milliseconds now);

private:
    struct Use
    {
        int connections = 0;
        qsizetype buffered = 0;
    };

    // A bucket of calls that refills at the user's rate, counted in thousandths of a call.
    struct Calls
    {
        qint64 left = 0;
        std::chrono::milliseconds filledAt {0};
    };

    IpcServerLimits m_limits;
    QHash<uint, Use> m_byUser;
    Use m_total;
    // Kept after a user's last connection goes, so that connecting again does not refill it.
    QHash<uint, Calls> m_callsByUser;
};

} // namespace vantrel
