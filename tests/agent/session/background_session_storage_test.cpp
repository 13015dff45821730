// The agent's session storage over a secret store that keeps the real one's contract: prompts that wait for
// the user, and a session without a Secret Service.
#include "agent/session/background_session_storage.h"
#include "platform/keychain/fake_secret_store.h"
#include "platform/logging/logger.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace vantrel {
namespace {

const QDateTime kExpiry(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC);
// Both sessions expire at the same time, so nothing in them tells which is newer; only the order
// of the saves does.
const StoredDeviceSession kEarlier {DeviceTokens {u"a1"_s, u"r1"_s, kExpiry}, false};
const StoredDeviceSession kLater {DeviceTokens {u"a2"_s, u"r2"_s, kExpiry}, false};

class BackgroundSessionStorageTest : public ::testing::Test
{
protected:
    // The log sink is global. TearDown installs a fresh one so that later messages do not end up
    // in this test's list.
    void SetUp() override { setLogSink(m_log); }
    void TearDown() override { setLogSink(std::make_shared<MemoryLogSink>()); }

    // Each call builds a new storage over the same secret store, so load() through it shows what
    // was really written and not what BackgroundSessionStorage holds in memory.
    std::shared_ptr<KeychainSessionStorage> keyring() const { return KeychainSessionStorage::makeDefault(m_secrets); }

    bool logged(const QString& message) const { return m_log->messages().contains(message); }

    std::shared_ptr<FakeSecretStore> m_secrets = std::make_shared<FakeSecretStore>();
    std::shared_ptr<MemoryLogSink> m_log = std::make_shared<MemoryLogSink>();
};

// An unlock prompt the user takes long to answer: the interface's thread goes on, and what it saves meanwhile
// is newer than what the keyring held.
TEST_F(BackgroundSessionStorageTest, AnswersAtOnceWhileTheKeyringWaitsOnItsPrompt)
{
    ASSERT_TRUE(keyring()->save(kEarlier));
    m_secrets->lock();
    BackgroundSessionStorage storage(keyring());
    // Latches the busy state, which could otherwise come and go between two looks at it.
    bool busySeen = false;
    QObject::connect(&storage, &BackgroundSessionStorage::busyChanged, [&] { busySeen |= storage.isBusy(); });
    storage.start();

    ASSERT_TRUE(test::spinUntil([&] { return m_secrets->isPrompting() && busySeen; }));
    EXPECT_FALSE(storage.isLoaded());
    // An empty answer here means only that the read has not finished; isLoaded() tells this apart
    // from an empty keyring.
    EXPECT_EQ(storage.load(), std::nullopt);
    EXPECT_TRUE(storage.save(kLater));
    EXPECT_EQ(storage.load(), kLater);

    bool loaded = false;
    // The pointers are passed as parameters because a coroutine copies those into its frame.
    // Captures would belong to the temporary lambda, which is gone before the coroutine resumes.
    auto waiting = [](BackgroundSessionStorage* s, bool* done) -> QCoro::Task<> {
        co_await s->loaded();
        *done = true;
    }(&storage, &loaded);
    test::drainEvents();
    EXPECT_FALSE(loaded);

    m_secrets->answerPrompt(true);
    ASSERT_TRUE(test::spinUntil([&] { return loaded; }));
    // The unlocked keyring has now delivered kEarlier, which must not replace the session saved
    // during the prompt.
    EXPECT_EQ(storage.load(), kLater);
    ASSERT_TRUE(storage.waitUntilWritten(60s));
    EXPECT_EQ(keyring()->load(), kLater);
    EXPECT_FALSE(storage.isBusy());
}

TEST_F(BackgroundSessionStorageTest, WithoutASecretServiceTheSessionLivesInMemoryAndEachFailureIsLogged)
{
    m_secrets->setServiceMissing(true);
    BackgroundSessionStorage storage(keyring());
    storage.start();
    test::runTask(storage.loaded());
    EXPECT_TRUE(logged(u"keychain read failed reason="_s + FakeSecretStore::kNoServiceReason));

    // Saving succeeds as soon as the session is in memory; the failed write to the keyring shows
    // up only in the log.
    EXPECT_TRUE(storage.save(kLater));
    ASSERT_TRUE(storage.waitUntilWritten(60s));
    EXPECT_EQ(storage.load(), kLater);
    EXPECT_TRUE(logged(u"keychain save failed reason="_s + FakeSecretStore::kNoServiceReason));
}

// Looking for the session never prompts; only a session to read or write does.
TEST_F(BackgroundSessionStorageTest, UnlocksTheKeyringOnlyForTheSessionItself)
{
    m_secrets->lock();
    BackgroundSessionStorage storage(keyring());
    storage.start();
    test::runTask(storage.loaded());
    // The single call is the lookup, which works on a locked keyring. Finding nothing, it leaves
    // no secret to read and so no reason to prompt.
    EXPECT_EQ(m_secrets->calls(), 1);
    EXPECT_FALSE(m_secrets->isPrompting());

    storage.clear();
    ASSERT_TRUE(storage.waitUntilWritten(60s));
    EXPECT_EQ(m_secrets->calls(), 1) << "nothing stored, nothing to remove";

    storage.save(kLater);
    ASSERT_TRUE(test::spinUntil([&] { return m_secrets->isPrompting(); }));
    m_secrets->answerPrompt(false);
    ASSERT_TRUE(storage.waitUntilWritten(60s));
    EXPECT_TRUE(logged(u"keychain save failed reason="_s + FakeSecretStore::kDismissedReason));
    // A dismissed prompt costs only the stored copy: the session stays usable in memory.
    EXPECT_EQ(storage.load(), kLater);
}

TEST_F(BackgroundSessionStorageTest, BringsTheKeyringInLineWithEachChange)
{
    BackgroundSessionStorage storage(keyring());
    storage.start();
    test::runTask(storage.loaded());

    storage.save(kEarlier);
    storage.save(kLater);
    ASSERT_TRUE(storage.waitUntilWritten(60s));
    // After two saves in a row only the final content is fixed: the later session must win,
    // whether or not the earlier one was written in between.
    EXPECT_EQ(keyring()->load(), kLater);

    storage.clear();
    ASSERT_TRUE(storage.waitUntilWritten(60s));
    EXPECT_EQ(storage.load(), std::nullopt);
    EXPECT_EQ(m_secrets->count(), 0);
    // Successful reads, writes and removals log nothing, so any message here points to a hidden
    // failure.
    EXPECT_TRUE(m_log->messages().isEmpty()) << m_log->messages().join(u'\n').toStdString();
}

} // namespace
} // namespace vantrel
