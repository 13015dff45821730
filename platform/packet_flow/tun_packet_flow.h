#pragma once

#include "platform/packet_flow/packet_flow.h"
#include "platform/posix/unique_fd.h"

#include <QString>

#include <memory>
#include <mutex>
#include <vector>

class QObject;
class QSocketNotifier;
class QThread;

namespace vantrel {

// A TUN link without packet information, read without blocking in batches (until the queue is empty or the
// batch is full) on a thread of the flow's own, so that no other work of the process delays an answer.
class TunPacketFlow final : public PacketFlow
{
public:
    static constexpr std::size_t kBatchLimit = 64;
    // Batches read in a row before the reading thread's event loop gets its turn.
    static constexpr int kBatchesPerWakeup = 16;
    // Packets the kernel holds for the flow before it drops them.
    static constexpr int kQueueLength = 4096;

    // Attaches to the TUN link `name`, creating it when missing (needs CAP_NET_ADMIN). Nothing on failure,
    // which is logged. The reading thread starts with the first read.
    static std::unique_ptr<TunPacketFlow> open(const QString& name);
    // Stops reading first.
    ~TunPacketFlow() override;

    // The link's name as the kernel gave it.
    QString name() const { return m_name; }

    void readPackets(std::function<void(std::span<const Packet>)> onBatch) override;
    void writePackets(std::span<const Packet> packets) override;
    void watchClosed(std::function<void()> onClosed) override;
    void stopReading() override;

private:
    // `full`: the batch limit was reached, so more may be waiting; `batch`: the queue ran empty.
    enum class ReadResult { full, batch, empty, failed };

    TunPacketFlow(UniqueFd fd, QString name);
    // On the reading thread.
    void awaitBatch(std::function<void(std::span<const Packet>)> onBatch);
    void readBatch();
    ReadResult readInto(std::vector<Packet>& batch);
    void reportClosed();

    UniqueFd m_fd;
    QString m_name;
    std::unique_ptr<QThread> m_thread;
    // Lives on the reading thread, which alone touches it and the fields below up to `m_batch`.
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void(std::span<const Packet>)> m_onBatch;
    bool m_delivering = false;
    // Left unwritten until packets arrive: most of it stays out of resident memory on a quiet link.
    std::unique_ptr<std::uint8_t[]> m_arena;
    std::vector<Packet> m_batch;

    std::mutex m_mutex;
    bool m_stopped = false;
    std::function<void()> m_onClosed;
    // Lives on the thread that watches for the link's end; the report is delivered there.
    std::unique_ptr<QObject> m_closedWatcher;
};

} // namespace vantrel
