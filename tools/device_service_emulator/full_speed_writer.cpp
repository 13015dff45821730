/*
 * Streams a head and a body of blanks to a socket, one thread per answer, so that the peer alone
 * sets the pace. start hands a descriptor to a new thread and clears away the finished ones; the
 * destructor stops and joins the rest. The mutex guards the list, while the threads report through
 * atomics and never take it.
 */
#include "tools/device_service_emulator/full_speed_writer.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel::emulator {

namespace {

constexpr qint64 kChunkBytes = 64 * 1024;
constexpr int kPollMs = 100;

// False once the peer is gone or the writer stops. The descriptor shares Qt's non-blocking mode.
bool sendAll(
    int descriptor, const char* data, qint64 size, const std::atomic<bool>& stopping, std::atomic<qint64>& sentBytes)
{
    while (size > 0) {
        if (stopping)
            return false;
        // The wait is bounded so that an idle peer cannot keep the loop from looking at the stop
        // flag. After a timeout send fails with EAGAIN and the loop comes round again.
        pollfd ready {descriptor, POLLOUT, 0};
        if (::poll(&ready, 1, kPollMs) < 0 && errno != EINTR)
            return false;
        // Without MSG_NOSIGNAL, writing to a peer that has gone would raise SIGPIPE and end the
        // process.
        const ssize_t sent = ::send(descriptor, data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= sent;
        sentBytes += sent;
    }
    return true;
}

void writeBody(int descriptor, const QByteArray& head, qint64 length, const std::atomic<bool>& stopping,
    std::atomic<qint64>& sentBytes)
{
    const bool endless = length < 0;
    const QByteArray blanks(kChunkBytes, ' ');
    if (!sendAll(descriptor, head.constData(), head.size(), stopping, sentBytes))
        return;
    for (qint64 left = length; endless || left > 0;) {
        // A length of 100000 goes out as 65536 and then 34464 bytes.
        const qint64 size = endless ? kChunkBytes : std::min(left, kChunkBytes);
        if (!sendAll(descriptor, blanks.constData(), size, stopping, sentBytes))
            return;
        left -= size;
    }
}

} // namespace

FullSpeedWriter::~FullSpeedWriter()
{
    // Must be set before the joins: an endless answer with a reading peer ends only through this
    // flag.
    m_stopping = true;
    std::lock_guard lock(m_mutex);
    for (const auto& stream : m_streams) {
        stream->thread.join();
        ::close(stream->descriptor);
    }
}

void FullSpeedWriter::start(int descriptor, QByteArray head, qint64 length)
{
    auto stream = std::make_unique<Stream>();
    stream->descriptor = descriptor;
    Stream* raw = stream.get();
    std::lock_guard lock(m_mutex);
    m_streams.remove_if([](const std::unique_ptr<Stream>& s) {
        if (!s->done)
            return false;
        s->thread.join();
        ::close(s->descriptor);
        return true;
    });
    // The thread keeps a plain pointer to its stream; the list holds streams by unique_ptr and
    // drops one only after joining its thread.
    raw->thread = std::thread([raw, head = std::move(head), length, this] {
        writeBody(raw->descriptor, head, length, m_stopping, m_sentBytes);
        raw->done = true;
    });
    m_streams.push_back(std::move(stream));
}

int FullSpeedWriter::running() const
{
    std::lock_guard lock(m_mutex);
    return int(
        std::count_if(m_streams.cbegin(), m_streams.cend(), [](const std::unique_ptr<Stream>& s) { return !s->done; }));
}

} // namespace vantrel::emulator
