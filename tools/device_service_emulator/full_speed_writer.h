#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace vantrel::emulator {

// Writes answers on threads of their own, as fast as the peer takes them: the emulator shares its event loop
// with a test, which would otherwise set the pace.
class FullSpeedWriter final
{
public:
    FullSpeedWriter() = default;
    // Ends every answer still being written and waits for its thread.
    ~FullSpeedWriter();
    FullSpeedWriter(const FullSpeedWriter&) = delete;
    FullSpeedWriter& operator=(const FullSpeedWriter&) = delete;

    // Takes `descriptor`, a duplicate of the connection's, and writes `head` and then a body of `length` blanks,
    // or an endless one when `length` is negative, until the body ends or the peer goes. The descriptor
    // is closed once its thread has ended and the writer looks again.
    void start(int descriptor, QByteArray head, qint64 length);
    // Answers still being written.
    int running() const;
    // Bytes the peers have taken so far, over every answer.
    qint64 sentBytes() const { return m_sentBytes; }

private:
    struct Stream
    {
        int descriptor = -1;
        std::atomic<bool> done {false};
        std::thread thread;
    };

    mutable std::mutex m_mutex;
    std::list<std::unique_ptr<Stream>> m_streams;
    std::atomic<bool> m_stopping {false};
    std::atomic<qint64> m_sentBytes {0};
};

} // namespace vantrel::emulator
