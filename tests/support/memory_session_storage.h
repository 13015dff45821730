/*
 * Keeps one optional session in memory behind a single mutex, so the code under test may use it on
 * another thread while the test reads the counters. The test's own stored() and setStored() leave
 * the counters alone, so they reflect only load() and save() calls.
 */
#pragma once

#include "core/device_session_storage.h"

#include <mutex>

namespace vantrel::test {

// An in-memory session storage: counts loads and saves and can be told to refuse saves.
class MemorySessionStorage final : public DeviceSessionStorage
{
public:
    MemorySessionStorage() = default;
    explicit MemorySessionStorage(StoredDeviceSession stored)
        : m_stored(std::move(stored))
    { }

    std::optional<StoredDeviceSession> load() override
    {
        std::lock_guard lock(m_mutex);
        ++m_loads;
        return m_stored;
    }

    bool save(const StoredDeviceSession& session) override
    {
        std::lock_guard lock(m_mutex);
        // Counted before the refusal, so a refused save shows in saves() too, while the earlier
        // session stays in place.
        ++m_saves;
        if (m_refusesSaves)
            return false;
        m_stored = session;
        return true;
    }

    void clear() override
    {
        std::lock_guard lock(m_mutex);
        m_stored.reset();
    }

    std::optional<StoredDeviceSession> stored() const
    {
        std::lock_guard lock(m_mutex);
        return m_stored;
    }

    void setStored(std::optional<StoredDeviceSession> session)
    {
        std::lock_guard lock(m_mutex);
        m_stored = std::move(session);
    }

    void setRefusesSaves(bool refuses)
    {
        std::lock_guard lock(m_mutex);
        m_refusesSaves = refuses;
    }

    int loads() const
    {
        std::lock_guard lock(m_mutex);
        return m_loads;
    }

    int saves() const
    {
        std::lock_guard lock(m_mutex);
        return m_saves;
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    std::optional<StoredDeviceSession> m_stored;
    bool m_refusesSaves = false;
    int m_loads = 0;
    int m_saves = 0;
};

} // namespace vantrel::test
