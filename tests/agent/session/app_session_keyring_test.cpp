// Linking and starting up with the keyring behind the session store: without a Secret Service, with a prompt
// that waits for the user, and with a daemon that does not take the session.
#include "platform/keychain/fake_secret_store.h"
#include "platform/logging/logger.h"
#include "tests/agent/session/app_session_fixture.h"
#include "tests/support/fake_token_broker.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace vantrel {
namespace {

class AppSessionKeyringTest : public test::AppSessionFixture
{
protected:
    void SetUp() override
    {
        AppSessionFixture::SetUp();
        setLogSink(m_log);
    }

    void TearDown() override
    {
        AppSessionFixture::TearDown();
        if (m_sessionStorage)
            m_sessionStorage->waitUntilWritten(60s);
        setLogSink(std::make_shared<MemoryLogSink>());
    }

    // The store keeps the session in memory and the fake keyring in step, as the agent does.
    void useKeyring()
    {
        m_sessionStorage = std::make_shared<BackgroundSessionStorage>(KeychainSessionStorage::makeDefault(m_secrets));
        DeviceSessionStore::replaceSessionStorage(m_sessionStorage);
        m_sessionStorage->start();
    }

    // Links interactively until the hand-off has been tried.
    void link(AppSession& session)
    {
        session.startLinking();
        approveShownCode();
        ASSERT_TRUE(advanceUntil([&] { return session.isLinked() && !m_extension->adopted.isEmpty(); }, 30s));
        test::drainEvents();
    }

    bool logged(const QString& message) const { return m_log->messages().contains(message); }

    std::shared_ptr<FakeSecretStore> m_secrets = std::make_shared<FakeSecretStore>();
    std::shared_ptr<MemoryLogSink> m_log = std::make_shared<MemoryLogSink>();
};

// The daemon holds the session once it took it: the agent keeps no copy, so the keyring is never asked.
TEST_F(AppSessionKeyringTest, LinksWithoutASecretServiceAndKeepsNoCopyOnceTheDaemonHoldsIt)
{
    m_secrets->setServiceMissing(true);
    useKeyring();
    // Tokens of the daemon's earlier session were current; the new link replaces them.
    DeviceSessionStore::setTokenBroker(std::make_shared<test::FakeTokenBroker>(BrokeredAccess::unavailable()));
    DeviceSessionStore::updateTokens(u"earlier"_s, QDateTime::currentDateTimeUtc().addSecs(600));
    m_extension->adoptAnswer = u"saved"_s;
    AppSession& session = makeSession(false);

    link(session);
    EXPECT_FALSE(session.linkError());
    EXPECT_EQ(m_extension->adopted.constFirst().tokens.accessToken, m_emulator.state().currentTokens().accessToken);
    EXPECT_TRUE(DeviceSessionStore::currentTokenBroker());
    EXPECT_FALSE(DeviceSessionStore::ownTokens());
    ASSERT_TRUE(m_sessionStorage->waitUntilWritten(60s));
    EXPECT_EQ(m_secrets->calls(), 1) << "only the start-up's look for a stored session";
    EXPECT_TRUE(logged(u"handoff saved"_s));
}

// A daemon that cannot take the session yet: the agent keeps it, in the keyring when there is one, and hands
// it over later; a failing keyring is logged and the link holds for as long as the agent runs.
TEST_F(AppSessionKeyringTest, KeepsTheSessionTheDaemonDidNotTakeInTheKeyringOrElseInMemory)
{
    for (const bool serviceMissing : {false, true}) {
        SCOPED_TRACE(serviceMissing ? "without a Secret Service" : "with a keyring");
        m_log->clear();
        m_extension->adopted.clear();
        m_secrets = std::make_shared<FakeSecretStore>();
        m_secrets->setServiceMissing(serviceMissing);
        useKeyring();
        m_extension->adoptAnswer = std::nullopt;
        AppSession& session = makeSession(false);

        link(session);
        EXPECT_TRUE(session.isLinked());
        EXPECT_FALSE(session.linkError());
        EXPECT_TRUE(logged(u"handoff deferred reason=the daemon gave no usable answer"_s));
        ASSERT_TRUE(m_sessionStorage->waitUntilWritten(60s));
        EXPECT_EQ(m_secrets->count(), serviceMissing ? 0 : 1);
        EXPECT_EQ(logged(u"keychain save failed reason="_s + FakeSecretStore::kNoServiceReason), serviceMissing);

        m_extension->adoptAnswer = u"saved"_s;
        test::runTask(session.handOffSessionToExtension());
        ASSERT_EQ(m_extension->adopted.size(), 2);
        EXPECT_EQ(m_extension->adopted.last().tokens.accessToken, m_emulator.state().currentTokens().accessToken);
        ASSERT_TRUE(m_sessionStorage->waitUntilWritten(60s));
        EXPECT_EQ(m_secrets->count(), 0);
        m_session.reset();
    }
}

// A session kept from an earlier run, in a locked keyring: the start-up waits for the user's answer to the
// unlock prompt and says so, while the interface's thread runs on.
TEST_F(AppSessionKeyringTest, TheStartUpWaitsOnTheUnlockPromptAndSaysSoWithoutHoldingUpTheInterface)
{
    const auto issued = m_emulator.state().issueTokens();
    const DeviceTokens kept {issued.accessToken, issued.refreshToken, QDateTime::currentDateTimeUtc().addSecs(3600)};
    ASSERT_TRUE(KeychainSessionStorage::makeDefault(m_secrets)->save(StoredDeviceSession {kept, false}));
    m_secrets->lock();
    useKeyring();
    m_extension->adoptAnswer = u"saved"_s;
    AppSession& session = makeSession();

    bool finished = false;
    auto bootstrap = [](AppSession* s, bool* done) -> QCoro::Task<> {
        co_await s->bootstrap();
        *done = true;
    }(&session, &finished);
    ASSERT_TRUE(test::spinUntil([&] { return m_secrets->isPrompting(); }));
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(0);
    ASSERT_TRUE(test::spinUntil([&] { return ticks >= 3; })) << "the event loop runs while the prompt waits";
    EXPECT_EQ(session.statusMessage(), AppSession::kWaitingForKeyringText);
    EXPECT_FALSE(finished);
    EXPECT_TRUE(m_extension->adopted.isEmpty());

    m_secrets->answerPrompt(true);
    ASSERT_TRUE(test::spinUntil([&] { return finished; }));
    EXPECT_FALSE(session.statusMessage());
    EXPECT_TRUE(session.isLinked());
    ASSERT_EQ(m_extension->adopted.size(), 1);
    EXPECT_EQ(m_extension->adopted.constFirst().tokens.refreshToken, kept.refreshToken);
    ASSERT_TRUE(m_sessionStorage->waitUntilWritten(60s));
    EXPECT_EQ(m_secrets->count(), 0) << "handed over, the keyring's copy goes";
}

TEST_F(AppSessionKeyringTest, AFailedLinkIsLoggedWithItsReason)
{
    m_emulator.injectReply(u"/api/device-auth/authorize"_s,
        emulator::EmulatorReply::error(503, u"unavailable"_s, u"Linking is paused."_s));
    AppSession& session = makeSession(false);
    session.startLinking();
    ASSERT_TRUE(test::spinUntil([&] { return session.linkError().has_value(); }));
    EXPECT_TRUE(logged(u"link failed reason="_s + *session.linkError())) << m_log->messages().join(u'\n').toStdString();
}

} // namespace
} // namespace vantrel
