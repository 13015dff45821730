#pragma once

#include "core/device_api_client.h"
#include "core/device_session_store.h"
#include "core/kit/clock.h"
#include "core/shared_suite.h"
#include "tests/support/memory_session_storage.h"
#include "tests/support/run_task.h"
#include "tools/device_service_emulator/device_service_emulator.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>

namespace vantrel::test {

// A device session against the emulator on loopback: the web origin points at it, the session lives
// in memory, the lock and the app-group suite sit in a temporary folder, and time is virtual.
class DeviceAPIFixture : public ::testing::Test
{
protected:
    static constexpr auto kPolicies = "/api/device/policies";
    static constexpr auto kSettings = "/api/device/organization/settings";
    static constexpr auto kVendors = "/api/ai-vendors";
    static constexpr auto kToken = "/api/device-auth/token";

    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        ASSERT_NE(m_emulator.listenOnLoopback(), 0);
        qputenv("VANTREL_WEB_ORIGIN", m_emulator.origin().toUtf8());
        qputenv("VANTREL_USER_RUNTIME_DIR", m_folder.path().toUtf8());
        setSharedSuiteFolder(m_folder.filePath(QStringLiteral("suite")));
        DeviceSessionStore::replaceSessionStorage(m_storage);
        DeviceSessionStore::setTokenBroker(nullptr);
        DeviceAPIClient::setTimeouts(DeviceAPITimeouts {});
    }

    void TearDown() override { DeviceSessionStore::setTokenBroker(nullptr); }

    // Stores the emulator's current token pair, expiring `expiresIn` from now.
    void storeIssuedTokens(std::chrono::seconds expiresIn)
    {
        const auto issued = m_emulator.state().issueTokens();
        storeTokens(DeviceTokens {issued.accessToken, issued.refreshToken, m_clock.now().addSecs(expiresIn.count())});
    }

    void storeTokens(const DeviceTokens& tokens)
    {
        m_storage->setStored(StoredDeviceSession {tokens, false});
        DeviceSessionStore::replaceSessionStorage(m_storage);
    }

    std::optional<QByteArray> sharedValue(const QString& key) const { return openSharedSuite()->data(key); }

    int requests(const char* path) const { return m_emulator.receivedCount(QString::fromLatin1(path)); }

    QTemporaryDir m_folder;
    emulator::DeviceServiceEmulator m_emulator;
    std::shared_ptr<MemorySessionStorage> m_storage = std::make_shared<MemorySessionStorage>();
    VirtualClock m_clock;
};

} // namespace vantrel::test
