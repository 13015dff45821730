/*
 * Checks a process-wide session store that keeps a cache in front of a replaceable storage, and
 * the keychain storage that can sit behind it. The fixture tests seed a memory storage through
 * use(), call the static store methods, then compare the cached session with the stored one to see
 * which side a call changed. Load and save counters show when the storage was touched at all.
 * Since the store outlives a test, each fixture test installs its own storage first; the last
 * keychain test leaves its storage installed.
 */
#include "core/device_session_store.h"
#include "core/keychain_session_storage.h"
#include "platform/keychain/fake_secret_store.h"
#include "tests/support/memory_session_storage.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vantrel;
using Store = DeviceSessionStore;

namespace {

const QDateTime kExpiry = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
// Carries a refresh token, unlike the tokens set through updateTokens, which makes the two kinds
// easy to tell apart in the checks.
const DeviceTokens kStoredTokens {u"access"_qs, u"refresh"_qs, kExpiry};

// Fills the broker slot where a test needs a broker to be present but not to deliver a token.
class NullBroker final : public DeviceTokenBroker
{
public:
    QCoro::Task<BrokeredAccess> accessToken(std::optional<QString>) override { co_return BrokeredAccess::unlinked(); }
    QCoro::Task<> unlink() override { co_return; }
};

// Widens the window between a load and the save that follows it.
class SlowLoadStorage final : public DeviceSessionStorage
{
public:
    // Shares ownership of the inner storage, so the test can still inspect it while the store uses
    // this wrapper.
    explicit SlowLoadStorage(std::shared_ptr<test::MemorySessionStorage> inner)
        : m_inner(std::move(inner))
    { }

    std::optional<StoredDeviceSession> load() override
    {
        auto session = m_inner->load();
        // Sleeping after the load makes the returned copy grow old in the caller's hands. If the
        // store let another save in at this point, writing the copy back would restore old tokens.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return session;
    }
    bool save(const StoredDeviceSession& session) override { return m_inner->save(session); }
    void clear() override { m_inner->clear(); }

private:
    std::shared_ptr<test::MemorySessionStorage> m_inner;
};

// Each test starts from a fresh storage and an empty broker slot: the store is process-wide.
class DeviceSessionStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { use(std::nullopt); }
    void TearDown() override { Store::setTokenBroker(nullptr); }

    // A new storage object also starts the load and save counters afresh. It is seeded before the
    // store gets it, and replacing the storage drops the cache, so the next read sees the seeded
    // session.
    void use(std::optional<StoredDeviceSession> stored)
    {
        m_storage = std::make_shared<test::MemorySessionStorage>();
        m_storage->setStored(std::move(stored));
        Store::replaceSessionStorage(m_storage);
        Store::setTokenBroker(nullptr);
    }

    std::shared_ptr<test::MemorySessionStorage> m_storage;
};

} // namespace

TEST_F(DeviceSessionStoreTest, LoadsOnceAndTreatsUnreadableStorageAsEmpty)
{
    // Nothing is stored, so the store answers with a default session and remembers that. The
    // second query doesn't load again, which is why the counter stays at 1.
    EXPECT_EQ(Store::currentSession(), StoredDeviceSession {});
    EXPECT_EQ(Store::currentTokens(), std::nullopt);
    EXPECT_EQ(m_storage->loads(), 1);

    use(StoredDeviceSession {kStoredTokens, false});
    EXPECT_EQ(Store::currentTokens(), kStoredTokens);
    // Empties the storage behind the store's back; a second load would now lose the tokens.
    m_storage->setStored(std::nullopt);
    EXPECT_EQ(Store::currentTokens(), kStoredTokens) << "the cache answers once loaded";
    EXPECT_EQ(m_storage->loads(), 1);
}

TEST_F(DeviceSessionStoreTest, EmptyAccessTokenIsNoCurrentTokenButStoredTokensStillLoad)
{
    // Without an access token there is nothing to send, so currentTokens gives none, while
    // loadStoredTokens returns the pair as stored and keeps the refresh token reachable.
    const DeviceTokens onlyRefresh {QString(), u"refresh"_qs, kExpiry};
    use(StoredDeviceSession {onlyRefresh, false});
    EXPECT_EQ(Store::currentTokens(), std::nullopt);
    EXPECT_EQ(Store::loadStoredTokens(), onlyRefresh);
}

TEST_F(DeviceSessionStoreTest, BrokeredTokenLivesOnlyInTheCache)
{
    Store::setTokenBroker(std::make_shared<NullBroker>());
    // No refresh token is passed, so the cached pair gets an empty one. The storage sees no save.
    Store::updateTokens(u"brokered"_qs, kExpiry);

    const DeviceTokens brokered {u"brokered"_qs, QString(), kExpiry};
    EXPECT_EQ(Store::currentTokens(), brokered);
    EXPECT_EQ(Store::loadStoredTokens(), std::nullopt);
    EXPECT_EQ(m_storage->saves(), 0);

    // A revoked mark keeps the brokered token in the cache but never writes it.
    Store::markRevoked();
    EXPECT_EQ(Store::currentSession(), (StoredDeviceSession {brokered, true}));
    EXPECT_EQ(m_storage->stored(), (StoredDeviceSession {std::nullopt, true}));

    ASSERT_NE(Store::currentTokenBroker(), nullptr);
    // Removing the broker takes its token out of the cache but leaves the revoked mark, which
    // belongs to the session and not to the broker.
    Store::setTokenBroker(nullptr);
    EXPECT_EQ(Store::currentTokenBroker(), nullptr);
    EXPECT_EQ(Store::currentTokens(), std::nullopt);
    EXPECT_TRUE(Store::currentSession().revoked);
}

TEST_F(DeviceSessionStoreTest, DroppingBrokerTokensKeepsTokensOfOurOwn)
{
    use(StoredDeviceSession {kStoredTokens, false});
    // The cached tokens came from the storage, not from a broker, so they must survive.
    Store::dropBrokerTokens();
    EXPECT_EQ(Store::currentTokens(), kStoredTokens);
}

TEST_F(DeviceSessionStoreTest, UpdateTokensLoadsTheRevokedMarkFirst)
{
    use(StoredDeviceSession {kStoredTokens, true});
    // This is the first call after use(), so the cache is still empty. If the update didn't load
    // first, the stored revoked mark would be missing from the cached session.
    Store::updateTokens(u"brokered"_qs, kExpiry);
    EXPECT_EQ(Store::currentSession(), (StoredDeviceSession {DeviceTokens {u"brokered"_qs, QString(), kExpiry}, true}));
}

TEST_F(DeviceSessionStoreTest, SaveTokens)
{
    // Sets the mark first so that the checks below show a successful saveTokens clearing it in
    // both cache and storage.
    Store::markRevoked();
    ASSERT_TRUE(Store::saveTokens(kStoredTokens));
    EXPECT_EQ(Store::currentSession(), (StoredDeviceSession {kStoredTokens, false}));
    EXPECT_EQ(m_storage->stored(), (StoredDeviceSession {kStoredTokens, false}));

    m_storage->setRefusesSaves(true);
    EXPECT_FALSE(Store::saveTokens(DeviceTokens {u"new"_qs, u"new-refresh"_qs, kExpiry}));
    EXPECT_EQ(Store::currentTokens(), kStoredTokens) << "a refused save leaves the cache";
}

TEST_F(DeviceSessionStoreTest, ClearTokensKeepsTheRevokedMarkEvenWhenTheSaveFails)
{
    use(StoredDeviceSession {kStoredTokens, true});
    // With saves refused, the tokens leave the cache but stay in the storage, so the two sides
    // differ and a fresh load would bring the tokens back.
    m_storage->setRefusesSaves(true);
    Store::clearTokens();
    EXPECT_EQ(Store::currentSession(), (StoredDeviceSession {std::nullopt, true}));
    EXPECT_EQ(m_storage->stored(), (StoredDeviceSession {kStoredTokens, true}));
}

TEST_F(DeviceSessionStoreTest, TakeRevoked)
{
    Store::markRevoked();
    // Reads and clears in one call: the first caller gets true, the next false. The storage ends
    // up holding an empty session, not nothing.
    EXPECT_TRUE(Store::takeRevoked());
    EXPECT_FALSE(Store::takeRevoked());
    EXPECT_EQ(m_storage->stored(), StoredDeviceSession {});

    // Marked in the storage by another process after this one loaded its cache.
    Store::currentSession();
    // The cache still says not revoked, so a true answer proves that takeRevoked reads the storage
    // again. Clearing the mark must keep the tokens found there.
    m_storage->setStored(StoredDeviceSession {kStoredTokens, true});
    EXPECT_TRUE(Store::takeRevoked());
    EXPECT_EQ(m_storage->stored(), (StoredDeviceSession {kStoredTokens, false}));
    EXPECT_FALSE(Store::takeRevoked());
}

TEST_F(DeviceSessionStoreTest, ResetSessionDoesNotReadTheStorage)
{
    use(StoredDeviceSession {kStoredTokens, true});
    // The reset counts as a loaded, empty cache: currentSession answers below and the load counter
    // is still 0.
    Store::resetSession();
    EXPECT_EQ(Store::currentSession(), StoredDeviceSession {});
    EXPECT_EQ(m_storage->loads(), 0);
    EXPECT_EQ(m_storage->stored(), std::nullopt);
}

TEST_F(DeviceSessionStoreTest, ReloadTokens)
{
    // With nothing stored, a reload falls back to the cached token instead of dropping it.
    Store::updateTokens(u"brokered"_qs, kExpiry);
    EXPECT_EQ(Store::reloadTokens(), (DeviceTokens {u"brokered"_qs, QString(), kExpiry})) << "nothing stored";

    const DeviceTokens noAccess {QString(), u"refresh"_qs, kExpiry};
    // Now the stored pair replaces the cached one. Its access token is empty, so currentTokens
    // gives none although reloadTokens returned the pair.
    m_storage->setStored(StoredDeviceSession {noAccess, false});
    EXPECT_EQ(Store::reloadTokens(), noAccess) << "stored tokens come back unchecked";
    EXPECT_EQ(Store::currentTokens(), std::nullopt);
}

TEST_F(DeviceSessionStoreTest, ReplaceSessionStorageLoadsFromTheNewStorage)
{
    // Fills the cache from the first storage, so the later answer can only come from the new one.
    Store::currentSession();
    auto other = std::make_shared<test::MemorySessionStorage>(StoredDeviceSession {kStoredTokens, false});
    Store::replaceSessionStorage(other);
    EXPECT_EQ(Store::currentTokens(), kStoredTokens);
    EXPECT_EQ(other->loads(), 1);
}

// A revoked mark written while another thread saves fresh tokens must not bring back the old tokens.
TEST_F(DeviceSessionStoreTest, ConcurrentSaveIsNotOverwrittenByStaleTokens)
{
    use(StoredDeviceSession {kStoredTokens, false});
    Store::replaceSessionStorage(std::make_shared<SlowLoadStorage>(m_storage));
    std::thread marker([] {
        // Sets the mark for even i and clears it for odd i, so the thread keeps rewriting the
        // session during the saves.
        for (int i = 0; i < 300; ++i)
            Store::setRevoked(i % 2 == 0);
    });
    DeviceTokens last;
    for (int i = 0; i < 300; ++i) {
        // Numbered pairs make a stale write visible: after the loop both sides must hold
        // access-299. The final mark depends on how the threads interleave, so it isn't checked.
        last = DeviceTokens {u"access-%1"_qs.arg(i), u"refresh-%1"_qs.arg(i), kExpiry};
        ASSERT_TRUE(Store::saveTokens(last));
    }
    marker.join();
    ASSERT_TRUE(m_storage->stored() && m_storage->stored()->tokens);
    EXPECT_EQ(*m_storage->stored()->tokens, last);
    EXPECT_EQ(Store::currentTokens(), last);
}

TEST(KeychainSessionStorage, SavesLoadsAndDeletesTheEmptySession)
{
    auto secrets = std::make_shared<FakeSecretStore>();
    KeychainSessionStorage storage(u"account"_qs, u"group"_qs, secrets);

    // Saving an empty session deletes the item, and succeeds even when there is none to delete.
    EXPECT_TRUE(storage.save(StoredDeviceSession {}));
    EXPECT_EQ(storage.load(), std::nullopt);

    const StoredDeviceSession session {kStoredTokens, true};
    ASSERT_TRUE(storage.save(session));
    EXPECT_EQ(storage.load(), session);
    // Spells out the attributes the item is filed under, so a change to them fails here.
    const SecretAttributes query {{u"service"_qs, u"ai.vantrel.Vantrel-Desktop-Agent"_qs},
        {u"account"_qs, u"account"_qs}, {u"accessGroup"_qs, u"group"_qs}};
    EXPECT_TRUE(secrets->read(query).secret.has_value());

    EXPECT_TRUE(storage.save(StoredDeviceSession {}));
    EXPECT_EQ(secrets->count(), 0);

    // Refused writes stop a real session, but an empty one takes the delete path and still
    // succeeds.
    secrets->setRefusesWrites(true);
    EXPECT_FALSE(storage.save(session));
    EXPECT_TRUE(storage.save(StoredDeviceSession {})) << "the delete counts as success";
}

TEST(KeychainSessionStorage, UnreadableItemLoadsAsNone)
{
    auto secrets = std::make_shared<FakeSecretStore>();
    KeychainSessionStorage storage(u"account"_qs, std::nullopt, secrets);
    const SecretAttributes query {
        {u"service"_qs, u"ai.vantrel.Vantrel-Desktop-Agent"_qs}, {u"account"_qs, u"account"_qs}};
    // The half second makes the tokens undecodable, which rejects the whole session, so an
    // existing item loads as none.
    secrets->write(query,
        R"({"revoked":false,"tokens":{"accessToken":"a","refreshToken":"r","accessExpiresAt":"2026-03-04T05:06:07.5Z"}})");
    EXPECT_EQ(storage.load(), std::nullopt);

    Store::replaceSessionStorage(std::make_shared<KeychainSessionStorage>(storage));
    EXPECT_EQ(Store::currentSession(), StoredDeviceSession {});
}
