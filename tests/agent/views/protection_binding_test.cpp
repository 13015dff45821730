/*
 * Binds the protection card and the link conflict notice to a real AppSession built on fakes, and
 * follows a click through the session and back into the widget's model. An enable click ends as a
 * recorded activation request, which the test then finishes or sends to approval by hand.
 * Administrator prompts are held open in the same way, so the states in between can be checked.
 * Two tests delete the card halfway to show that the session's work goes on without it. Session
 * storage and view settings are process-wide, so the fixture installs them before it builds the
 * session.
 */
#include "agent/session/app_session.h"
#include "agent/session/device_realtime_client.h"
#include "agent/session/managed_enroller.h"
#include "agent/session/platform_texts.h"
#include "agent/session/session_extension.h"
#include "agent/views/popover/brand_fonts.h"
#include "agent/views/popover/link_conflict_notice.h"
#include "agent/views/popover/protection_card.h"
#include "agent/views/view_environment.h"
#include "core/device_session_store.h"
#include "core/kit/one_shot.h"
#include "core/shared_suite.h"
#include "platform/authorization/admin_approval.h"
#include "platform/defaults/memory_defaults_suite.h"
#include "tests/agent/session/fake_tunnel_provider_session.h"
#include "tests/support/memory_session_storage.h"

#include <QAbstractButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// A daemon that never answers.
class SilentExtension final : public SessionExtension
{
public:
    // The coroutine ends at once with an empty result instead of staying suspended, so a caller
    // sees "no answer" without a timeout and nothing is left waiting at teardown.
    QCoro::Task<std::optional<AgentExtensionStatus>> fetchStatus() override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> adoptSessionCall(AgentSessionHandoff, std::chrono::milliseconds) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<QString>> replaceSessionCall(AgentSessionHandoff, std::chrono::milliseconds) override
    {
        co_return std::nullopt;
    }
    std::shared_ptr<DeviceTokenBroker> makeTokenBroker() override { return nullptr; }
};

// Holds each administrator prompt until the test answers it.
class HeldApproval final : public AdminApproval
{
public:
    std::shared_ptr<OneShot<bool>> answer = std::make_shared<OneShot<bool>>();

    QCoro::Task<bool> requestApproval(QString) override
    {
        // The copy lives in the coroutine's frame and keeps the one-shot alive while the coroutine
        // is suspended, even if this object is destroyed or its answer is replaced meanwhile.
        const auto held = answer;
        const bool granted = co_await *held;
        co_return granted;
    }
};

class NoEnroller final : public ManagedEnroller
{
public:
    QCoro::Task<std::optional<AgentEnrollReply>> enroll(ManagedEnrollmentConfig) override { co_return std::nullopt; }
};

// A session on fakes whose system-service activation waits until the test finishes it.
class ProtectionBinding : public ::testing::Test
{
protected:
    // Fonts are registered once for the suite, before the first card is built.
    static void SetUpTestSuite() { registerBrandFonts(); }

    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        ViewEnvironment::current().setInstantAnimations(true);
        // Nothing listens there: a catalog refresh fails at once and keeps the cached catalog.
        qputenv("VANTREL_WEB_ORIGIN", "http://127.0.0.1:9");
        // The storage is swapped before AppSession is constructed, so the session never starts on
        // the real one.
        DeviceSessionStore::replaceSessionStorage(m_storage);
        auto suite = std::make_shared<MemoryDefaultsSuite>();
        // The two raw strings join into one JSON array with a single service. This cached catalog
        // lets the card offer its enable button without any download.
        suite->setData(suite_keys::kVendorsJSON,
            R"([{"id":"chat","name":"Chat","mainDomain":"chat.example","hosts":["chat.example"],)"
            R"("logoUrl":"https://chat.example/logo.svg"}])");
        AppSessionEnvironment environment;
        environment.clock = &m_clock;
        environment.defaults
            = std::make_shared<QSettings>(m_folder.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat);
        environment.suite = suite;
        environment.extension = std::make_shared<SilentExtension>();
        environment.enroller = std::make_shared<NoEnroller>();
        environment.readManagedConfig = [] { return ManagedAgentConfig::State::unmanaged(); };
        environment.adminApproval = m_approval;
        // The factory captures the fixture and hands out a raw pointer to its clock. This works
        // because the fixture owns the session and outlives it.
        environment.makeTunnel = [this](ProtectionStatus status, QSettings* defaults) {
            TunnelManager::Dependencies dependencies;
            dependencies.session = m_tunnelSession;
            // Activation is only recorded. Nothing moves on until a test calls finished() or
            // needsUserApproval() on the stored request.
            dependencies.submitActivation = [this](DaemonServiceRequest request) { m_activations.push_back(request); };
            dependencies.defaults = defaults;
            dependencies.clock = &m_clock;
            return std::make_unique<TunnelManager>(status, std::move(dependencies));
        };
        environment.makeRealtime = [] { return std::make_unique<DeviceRealtimeClient>(); };
        environment.skipsBootstrap = true;
        m_session = std::make_unique<AppSession>(std::move(environment));
    }

    void TearDown() override
    {
        // The session goes first. Then whatever still waits on the fake tunnel is released, and
        // one pass of the event loop lets it run out while the clock and the fakes still exist.
        m_session.reset();
        m_tunnelSession->releaseWaiters();
        QCoreApplication::processEvents();
        ViewEnvironment::current().setInstantAnimations(false);
    }

    QTemporaryDir m_folder;
    VirtualClock m_clock;
    std::shared_ptr<test::MemorySessionStorage> m_storage = std::make_shared<test::MemorySessionStorage>();
    std::shared_ptr<HeldApproval> m_approval = std::make_shared<HeldApproval>();
    std::shared_ptr<test::FakeTunnelProviderSession> m_tunnelSession
        = std::make_shared<test::FakeTunnelProviderSession>();
    std::vector<DaemonServiceRequest> m_activations;
    // Declared last so that it is destroyed first: it holds pointers to members above, such as the
    // clock.
    std::unique_ptr<AppSession> m_session;
};

} // namespace

TEST_F(ProtectionBinding, EnableWaitsForApprovalThenFollowsTheTunnelManager)
{
    ProtectionCard card;
    bindProtectionCard(card, *m_session);
    card.show();
    ASSERT_NE(card.actionButton(), nullptr);
    EXPECT_EQ(card.actionButton()->accessibleName(), QStringLiteral("Enable protection"));

    QTest::mouseClick(card.actionButton(), Qt::LeftButton, {}, card.actionButton()->rect().center());
    // The request must exist right after the click, with no wait. The check is fatal because
    // front() on an empty vector is undefined.
    ASSERT_EQ(m_activations.size(), 1u);
    EXPECT_EQ(card.model().presentation.title, platformText(PlatformText::installingService));
    EXPECT_EQ(card.model().actionArea, ProtectionCardModel::ActionArea::progress);

    // The enable call returns early to wait for the approval; the card offers the settings.
    m_activations.front().needsUserApproval();
    QCoreApplication::processEvents();
    EXPECT_EQ(card.model().actionArea, ProtectionCardModel::ActionArea::openSettings);
    EXPECT_TRUE(card.actionButton()->isEnabled());

    // Once approved, the tunnel manager turns protection on by itself; its failure reaches the card, whose
    // enable button is free again.
    m_tunnelSession->startError = TunnelControlError {TunnelControlError::Kind::failed, QStringLiteral("No tunnel.")};
    m_activations.front().finished();
    // qWaitFor keeps the event loop running and returns as soon as the condition holds; 20 seconds
    // is only the upper limit.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_session->tunnel().lastError().has_value(); }, 20'000));
    EXPECT_EQ(card.model().actionArea, ProtectionCardModel::ActionArea::enable);
    EXPECT_EQ(card.model().buttonTitle, QStringLiteral("Enable protection"));
    EXPECT_TRUE(card.actionButton()->isEnabled());
    EXPECT_EQ(card.model().banner, ProtectionCardModel::Banner::lastError);
}

TEST_F(ProtectionBinding, EnableFinishesAfterItsCardIsGone)
{
    // The card is on the heap so that it can be deleted while the activation is still pending.
    auto* card = new ProtectionCard;
    bindProtectionCard(*card, *m_session);
    card->show();
    QTest::mouseClick(card->actionButton(), Qt::LeftButton, {}, card->actionButton()->rect().center());
    ASSERT_EQ(m_activations.size(), 1u);
    delete card;

    m_activations.front().finished();
    // If the enable call were tied to the card's lifetime, the status would never reach on and
    // this wait would run out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_session->tunnel().status() == ProtectionStatus::on; }, 20'000));
}

TEST_F(ProtectionBinding, RetryFinishesAfterItsCardIsGone)
{
    auto* card = new ProtectionCard;
    bindProtectionCard(*card, *m_session);
    // The signal is emitted by hand because the cached catalog loaded, so the card has no retry
    // button to click.
    emit card->retryRequested();
    EXPECT_TRUE(m_session->isRefreshingCatalog());
    delete card;

    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_session->isRefreshingCatalog(); }, 20'000));
}

TEST_F(ProtectionBinding, RefusedSwitchLeavesTheNoticeWithItsReason)
{
    // This process holds the account just linked; switching to it asks an administrator.
    m_storage->setStored(StoredDeviceSession {DeviceTokens {QStringLiteral("access"), QStringLiteral("refresh"),
                                                  QDateTime::currentDateTimeUtc().addSecs(3600)},
        false});
    // SetUp installed this same storage while it was empty; it is installed again now that it
    // holds a session whose access token is valid for another hour.
    DeviceSessionStore::replaceSessionStorage(m_storage);
    LinkConflictNotice notice;
    bindLinkConflictNotice(notice, *m_session);
    notice.show();

    QTest::mouseClick(notice.switchButton(), Qt::LeftButton, {}, notice.switchButton()->rect().center());
    // The held approval keeps the switch pending here. Both buttons are disabled meanwhile, so
    // neither choice can be made a second time.
    ASSERT_TRUE(m_session->resolvingLinkConflict());
    EXPECT_EQ(notice.model().switchTitle, QStringLiteral("Switching…"));
    EXPECT_FALSE(notice.switchButton()->isEnabled());
    EXPECT_FALSE(notice.keepButton()->isEnabled());

    // Answering false resumes the suspended approval request as a refusal. The notice must then
    // show the reason and let the user choose again.
    m_approval->answer->set(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_session->resolvingLinkConflict(); }, 20'000));
    EXPECT_EQ(notice.model().error, QStringLiteral("An administrator must approve switching accounts."));
    EXPECT_EQ(notice.model().switchTitle, QStringLiteral("Switch account…"));
    EXPECT_TRUE(notice.switchButton()->isEnabled());
    EXPECT_TRUE(notice.keepButton()->isEnabled());
}
