#pragma once

#include "core/device_api_client.h"
#include "core/device_session_store.h"
#include "core/kit/clock.h"
#include "tests/support/memory_session_storage.h"
#include "tests/support/run_task.h"
#include "tools/device_service_emulator/device_service_emulator.h"

#include <QList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>

namespace vantrel::test {

// A virtual clock that records every sleep it is asked for.
class RecordingClock final : public Clock
{
public:
    QDateTime now() const override { return m_clock.now(); }
    std::chrono::milliseconds elapsed() const override { return m_clock.elapsed(); }
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, CancelToken cancel = {}) override
    {
        m_sleeps.append(duration);
        return m_clock.sleep(duration, std::move(cancel));
    }

    VirtualClock& virtualClock() { return m_clock; }
    const QList<std::chrono::milliseconds>& sleeps() const { return m_sleeps; }

private:
    VirtualClock m_clock;
    QList<std::chrono::milliseconds> m_sleeps;
};

// The device API at the emulator on loopback, with the session in memory and folders in a temporary one.
class DeviceServiceFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_NE(m_emulator.listenOnLoopback(), 0);
        qputenv("VANTREL_WEB_ORIGIN", m_emulator.origin().toUtf8());
        qputenv("VANTREL_DAEMON_RUNTIME_DIR", m_folder.path().toUtf8());
        qputenv("VANTREL_USER_RUNTIME_DIR", m_folder.path().toUtf8());
        DeviceSessionStore::setTokenBroker(nullptr);
        DeviceSessionStore::replaceSessionStorage(m_storage);
        DeviceAPIClient::setTimeouts(DeviceAPITimeouts {});
    }

    // Stores the emulator's next token pair, valid for an hour of real time.
    void link()
    {
        const auto issued = m_emulator.state().issueTokens();
        m_storage->setStored(StoredDeviceSession {
            DeviceTokens {issued.accessToken, issued.refreshToken, QDateTime::currentDateTimeUtc().addSecs(3600)},
            false});
        DeviceSessionStore::replaceSessionStorage(m_storage);
    }

    QTemporaryDir m_folder;
    emulator::DeviceServiceEmulator m_emulator;
    std::shared_ptr<MemorySessionStorage> m_storage = std::make_shared<MemorySessionStorage>();
};

} // namespace vantrel::test
