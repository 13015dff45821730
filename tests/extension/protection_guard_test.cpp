/*
 * Checks who may lower the protection: a peer with uid 0 passes without a question, others pass
 * only when the admin authority agrees, and a guard without an authority refuses them. The fake
 * authority records the checks it gets, so the tests read back what was asked as well as what came
 * out. The second test holds the prompts open to see which calls wait for which.
 */
#include "extension/protection_guard.h"

#include "platform/authorization/fake_admin_authority.h"
#include "platform/logging/logger.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vantrel {
namespace {

const IpcPeer kAgent {4242, 1000, 987654};
const IpcPeer kOtherAgent {5151, 1001, 123};

// A QCoro task starts running when called and goes on after its Task object is dropped, so a test
// can leave several calls open side by side. An empty answer means the call still waits. Both
// guard and answer are used across the suspension and must outlive it.
QCoro::Task<> decide(ProtectionGuard* guard, IpcPeer peer, std::optional<bool>* answer)
{
    *answer = co_await guard->mayLowerProtection(peer, u"stopTunnel"_s);
}

class ProtectionGuardTest : public ::testing::Test
{
protected:
    void SetUp() override { setLogSink(m_log); }
    void TearDown() override { setLogSink(std::make_shared<MemoryLogSink>()); }

    std::shared_ptr<MemoryLogSink> m_log = std::make_shared<MemoryLogSink>();
};

TEST_F(ProtectionGuardTest, RootPassesOthersNeedPolkitsAdministratorAndNoAuthorityRefuses)
{
    auto refusing = std::make_shared<FakeAdminAuthority>(false);
    ProtectionGuard guard(refusing);
    EXPECT_TRUE(test::runTask(guard.mayLowerProtection(IpcPeer {77, 0, 1}, u"stopTunnel"_s)));
    EXPECT_TRUE(refusing->checks().isEmpty()) << "root, the packaged helpers, is not asked about";

    EXPECT_FALSE(test::runTask(guard.mayLowerProtection(kAgent, u"stopTunnel"_s)));
    ASSERT_EQ(refusing->checks().size(), 1);
    const auto& check = refusing->checks().first();
    EXPECT_EQ(check.actionId, u"ai.vantrel.desktop-agent.lower-protection"_s);
    EXPECT_EQ(check.prompt, AuthorizationPrompt::allowed) << "the user's desktop asks for an administrator";
    EXPECT_EQ(check.subject.pid, 4242);
    EXPECT_EQ(check.subject.startTime, 987654u);
    EXPECT_EQ(check.subject.uid, 1000u);
    EXPECT_EQ(m_log->messages(), QStringList {u"xpc stopTunnel not authorized pid=4242 uid=1000"_s});

    ProtectionGuard granting(std::make_shared<FakeAdminAuthority>(true));
    EXPECT_TRUE(test::runTask(granting.mayLowerProtection(kAgent, u"stopTunnel"_s)));
    ProtectionGuard without(nullptr);
    EXPECT_FALSE(test::runTask(without.mayLowerProtection(kAgent, u"stopTunnel"_s)));
}

// Two calls of one process (an unlink, then a stop) make one prompt at a time, so that the grant polkit keeps
// after the first answers the second; another process's prompt does not wait for them.
TEST_F(ProtectionGuardTest, ChecksOfOneProcessWaitForEachOthersPrompt)
{
    auto authority = std::make_shared<FakeAdminAuthority>(false);
    authority->setHoldsPrompts(true);
    ProtectionGuard guard(authority);

    std::optional<bool> first;
    std::optional<bool> second;
    std::optional<bool> other;
    decide(&guard, kAgent, &first);
    decide(&guard, kAgent, &second);
    decide(&guard, kOtherAgent, &other);
    test::drainEvents();
    // Three calls are open, yet the second one of pid 4242 has not reached the authority.
    ASSERT_EQ(authority->checks().size(), 2) << "one prompt per process";
    EXPECT_EQ(authority->checks().at(1).subject.pid, 5151);

    // Switched before the held prompts are answered, because the second call makes its check only
    // after that and must then get its answer without another answerPrompts().
    authority->setHoldsPrompts(false);
    authority->setAuthorized(true);
    ASSERT_TRUE(authority->answerPrompts(true));
    EXPECT_TRUE(test::spinUntil([&] { return first && second && other; }));
    EXPECT_TRUE(*first && *second && *other);
    EXPECT_EQ(authority->checks().size(), 3) << "the second was asked only after the first was answered";
}

} // namespace
} // namespace vantrel
