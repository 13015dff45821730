/*
 * Performs the handoff of a stored device session against a scripted answer and checks who holds
 * the session afterwards. Each case seeds a storage in memory, installs a broker, runs the handoff
 * with a call that logs what it was sent, then reads the tokens and the broker back from the
 * session store. The store is static state shared by the process, so every case replaces both
 * before it runs.
 */
#include "agent/session/link_handoff.h"

#include "core/device_session_store.h"
#include "tests/support/fake_token_broker.h"
#include "tests/support/memory_session_storage.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vantrel {
namespace {

using Outcome = LinkHandoff::Outcome;

struct CallLog
{
    QList<AgentSessionHandoff> sent;
};

// A free coroutine keeps its by-value arguments in its own frame. Were the lambda below the
// coroutine, its captures would live only as long as the lambda object. The log is a plain pointer
// and must outlive the call.
QCoro::Task<std::optional<SessionHandoffResult>> answer(
    CallLog* log, std::optional<SessionHandoffResult> result, AgentSessionHandoff handoff)
{
    log->sent.append(handoff);
    co_return result;
}

TEST(LinkHandoff, TheAnswerDecidesWhoKeepsTheSession)
{
    struct Case
    {
        const char* name;
        bool stored;
        std::optional<SessionHandoffResult> answer;
        Outcome outcome;
    };
    const Case cases[] = {
        {"saved", true, SessionHandoffResult::saved, Outcome::handedOff},
        {"alreadyLinked", true, SessionHandoffResult::alreadyLinked, Outcome::refusedAlreadyLinked},
        {"invalid", true, SessionHandoffResult::invalid, Outcome::deferred},
        {"failed", true, SessionHandoffResult::failed, Outcome::deferred},
        {"no answer", true, std::nullopt, Outcome::deferred},
        {"nothing stored", false, SessionHandoffResult::saved, Outcome::nothingToHandOff},
    };
    const DeviceTokens mine {u"a"_s, u"r"_s, QDateTime::fromSecsSinceEpoch(1'900'000'000, Qt::UTC)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto storage = std::make_shared<test::MemorySessionStorage>();
        if (c.stored)
            storage->setStored(StoredDeviceSession {mine, false});
        DeviceSessionStore::replaceSessionStorage(storage);
        // Two separate brokers let the test tell a replaced broker from one left in place.
        const auto earlier = std::make_shared<test::FakeTokenBroker>(BrokeredAccess::unavailable());
        DeviceSessionStore::setTokenBroker(earlier);
        const auto broker = std::make_shared<test::FakeTokenBroker>(BrokeredAccess::unavailable());
        CallLog log;

        const auto call = [&log, result = c.answer](AgentSessionHandoff h) { return answer(&log, result, h); };
        EXPECT_EQ(test::runTask(LinkHandoff::perform(call, broker)), c.outcome);

        EXPECT_EQ(log.sent.size(), c.stored ? 1 : 0);
        if (c.stored) {
            EXPECT_EQ(log.sent.first().tokens, mine);
        }
        const bool handedOff = c.outcome == Outcome::handedOff;
        // Only "saved" clears the stored tokens and installs the new broker. A refusal, a failure
        // or silence leaves both as they were, so the session keeps an owner.
        EXPECT_EQ(DeviceSessionStore::loadStoredTokens(), handedOff || !c.stored ? std::nullopt : std::optional(mine));
        EXPECT_EQ(DeviceSessionStore::currentTokenBroker(),
            handedOff ? std::shared_ptr<DeviceTokenBroker>(broker) : std::shared_ptr<DeviceTokenBroker>(earlier));
    }
    // The static broker would otherwise stay installed for later tests in the process.
    DeviceSessionStore::setTokenBroker(nullptr);
}

} // namespace
} // namespace vantrel
