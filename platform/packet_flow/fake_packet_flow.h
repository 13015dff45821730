#pragma once

#include "platform/packet_flow/packet_flow.h"

#include <mutex>
#include <vector>

namespace vantrel {

// Tests: batches go in through `deliver`, written packets are captured, `close` plays a deleted link.
class FakePacketFlow final : public PacketFlow
{
public:
    using Buffer = std::vector<std::uint8_t>;

    void readPackets(std::function<void(std::span<const Packet>)> onBatch) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopped)
            m_onBatch = std::move(onBatch);
    }

    void writePackets(std::span<const Packet> packets) override
    {
        std::lock_guard lock(m_mutex);
        m_writes.emplace_back();
        for (const auto& packet : packets)
            m_writes.back().emplace_back(packet.begin(), packet.end());
    }

    void watchClosed(std::function<void()> onClosed) override
    {
        std::lock_guard lock(m_mutex);
        m_onClosed = std::move(onClosed);
    }

    void stopReading() override
    {
        std::lock_guard lock(m_mutex);
        m_onBatch = nullptr;
        m_stopped = true;
    }

    // Ends reading and tells the watcher, if any; true when one was told.
    bool close()
    {
        std::function<void()> onClosed;
        {
            std::lock_guard lock(m_mutex);
            m_onBatch = nullptr;
            onClosed = std::exchange(m_onClosed, nullptr);
        }
        if (onClosed)
            onClosed();
        return static_cast<bool>(onClosed);
    }

    // Hands `batch` to the waiting reader; false when nobody asked for a batch.
    bool deliver(const std::vector<Buffer>& batch)
    {
        std::function<void(std::span<const Packet>)> onBatch;
        {
            std::lock_guard lock(m_mutex);
            onBatch = std::exchange(m_onBatch, nullptr);
        }
        if (!onBatch)
            return false;
        const std::vector<Packet> packets(batch.begin(), batch.end());
        onBatch(packets);
        return true;
    }

    bool isReading() const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<bool>(m_onBatch);
    }

    // One entry per `writePackets` call.
    std::vector<std::vector<Buffer>> writes() const
    {
        std::lock_guard lock(m_mutex);
        return m_writes;
    }

private:
    mutable std::mutex m_mutex;
    std::function<void(std::span<const Packet>)> m_onBatch;
    std::function<void()> m_onClosed;
    bool m_stopped = false;
    std::vector<std::vector<Buffer>> m_writes;
};

} // namespace vantrel
