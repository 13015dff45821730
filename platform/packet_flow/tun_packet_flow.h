#pragma once

#include "platform/packet_flow/packet_flow.h"
#include "platform/posix/unique_fd.h"

#include <QString>

#include <memory>
#include <vector>

class QSocketNotifier;

namespace vantrel {

// A TUN link without packet information, read without blocking in batches: until the queue is empty or
// the batch is full.
class TunPacketFlow final : public PacketFlow
{
public:
    static constexpr std::size_t kBatchLimit = 64;
    // Batches read in a row before the event loop gets its turn.
    static constexpr int kBatchesPerWakeup = 16;
    // Packets the kernel holds for the flow before it drops them.
    static constexpr int kQueueLength = 4096;

    // Attaches to the TUN link `name`, creating it when missing (needs CAP_NET_ADMIN). Nothing on failure,
    // which is logged. Reads are delivered on the thread that opens the flow.
    static std::unique_ptr<TunPacketFlow> open(const QString& name);
    ~TunPacketFlow() override;

    // The link's name as the kernel gave it.
    QString name() const { return m_name; }

    void readPackets(std::function<void(std::span<const Packet>)> onBatch) override;
    void writePackets(std::span<const Packet> packets) override;
    void watchClosed(std::function<void()> onClosed) override;

private:
    // `full`: the batch limit was reached, so more may be waiting; `batch`: the queue ran empty.
    enum class ReadResult { full, batch, empty, failed };

    TunPacketFlow(UniqueFd fd, QString name);
    void readBatch();
    ReadResult readInto(std::vector<Packet>& batch);

    UniqueFd m_fd;
    QString m_name;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void(std::span<const Packet>)> m_onBatch;
    std::function<void()> m_onClosed;
    bool m_delivering = false;
    // Left unwritten until packets arrive: most of it stays out of resident memory on a quiet link.
    std::unique_ptr<std::uint8_t[]> m_arena;
    std::vector<Packet> m_batch;
};

} // namespace vantrel
