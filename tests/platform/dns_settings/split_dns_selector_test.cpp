/*
 * Checks how SplitDnsSelector chooses between resolved and dnsmasq, using fakes for both backends
 * and for the presence watch. The tests flip the presence with setRunning and then read what the
 * fakes and the log recorded. An apply goes by the presence at that moment, while a revert goes to
 * the backend that took the link's settings. The selector owns the fakes, and the fixture's raw
 * pointers to them are good only as long as m_selector lives.
 */
#include "platform/dns_settings/split_dns_selector.h"

#include "platform/dns_settings/fake_resolved_presence.h"
#include "platform/dns_settings/fake_split_dns.h"
#include "platform/logging/logger.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace Qt::StringLiterals;

namespace {

const DNSSettings kSettings {{u"198.18.0.1"_s}, {u"chat.example"_s}, true};

class SplitDnsSelectorTest : public ::testing::Test
{
protected:
    void SetUp() override { setLogSink(m_log); }
    void TearDown() override { setLogSink(std::make_shared<MemoryLogSink>()); }

    // Starts a selector with resolved running or not; `appeared` counts its reports.
    SplitDnsSelector& selector(bool resolvedRuns)
    {
        auto presence = std::make_unique<FakeResolvedPresence>(resolvedRuns);
        auto resolved = std::make_unique<FakeSplitDns>();
        auto dnsmasq = std::make_unique<FakeSplitDns>();
        // The raw pointers are taken here because the unique_ptrs are empty once they have been
        // moved into the selector.
        m_presence = presence.get();
        m_resolved = resolved.get();
        m_dnsmasq = dnsmasq.get();
        m_selector = std::make_unique<SplitDnsSelector>(std::move(presence), std::move(resolved), std::move(dnsmasq));
        // start is run to its end, so the selector knows the presence before the first apply.
        test::runTask(m_selector->start([this] { ++m_appeared; }));
        return *m_selector;
    }

    std::shared_ptr<MemoryLogSink> m_log = std::make_shared<MemoryLogSink>();
    std::unique_ptr<SplitDnsSelector> m_selector;
    FakeResolvedPresence* m_presence = nullptr;
    FakeSplitDns* m_resolved = nullptr;
    FakeSplitDns* m_dnsmasq = nullptr;
    int m_appeared = 0;
};

} // namespace

TEST_F(SplitDnsSelectorTest, UsesResolvedWhileItRunsAndRevertsWhereItApplied)
{
    auto& dns = selector(true);
    EXPECT_EQ(test::runTask(dns.apply(3, kSettings)), std::nullopt);
    EXPECT_EQ(m_resolved->applies.size(), 1);

    // Resolved goes away while link 3 is applied there. Its revert must still go to resolved, and
    // only the new link 4 goes to dnsmasq.
    m_presence->setRunning(false);
    EXPECT_EQ(test::runTask(dns.revert(3)), std::nullopt);
    EXPECT_EQ(m_resolved->reverts, QList<int> {3}) << "the link's settings are where they were applied";
    EXPECT_EQ(test::runTask(dns.apply(4, kSettings)), std::nullopt);
    EXPECT_EQ(m_dnsmasq->applies.size(), 1);
    // Resolved was running from the start, which does not count as an appearance.
    EXPECT_EQ(m_appeared, 0);
}

// Without resolved and with dnsmasq failing, the error names the missing service, one line logs it until a
// service takes the settings again, and resolved's arrival is reported once.
TEST_F(SplitDnsSelectorTest, NoServiceIsSaidOnceAndResolvedAppearingIsReported)
{
    auto& dns = selector(false);
    m_dnsmasq->failure = u"cannot read /run/dnsmasq/dnsmasq.pid"_s;
    const QString expected = u"no split-DNS service: systemd-resolved is not running and dnsmasq is not reachable "
                             u"(cannot read /run/dnsmasq/dnsmasq.pid)"_s;
    EXPECT_EQ(test::runTask(dns.apply(3, kSettings)), std::optional(expected));
    EXPECT_EQ(test::runTask(dns.apply(3, kSettings)), std::optional(expected));
    // Two failed applies give one log line, though each caller gets the full error.
    EXPECT_EQ(m_log->messages(), QStringList {expected + u"; protection starts once systemd-resolved runs"_s});

    m_presence->setRunning(true);
    // The second true changes nothing and must not be reported again.
    m_presence->setRunning(true);
    EXPECT_EQ(m_appeared, 1);
    // This success also ends the outage, so the failure after it is logged as a second line.
    EXPECT_EQ(test::runTask(dns.apply(3, kSettings)), std::nullopt);
    EXPECT_EQ(m_resolved->applies.size(), 1);

    m_presence->setRunning(false);
    EXPECT_EQ(test::runTask(dns.apply(3, kSettings)), std::optional(expected));
    EXPECT_EQ(m_log->messages().size(), 2) << "a new outage is said again";

    // With resolved running, its failure is returned unchanged: no text about a missing service is
    // put around it, and dnsmasq's own failure does not show up in it.
    m_resolved->failure = u"SetLinkDomains failed"_s;
    m_presence->setRunning(true);
    EXPECT_EQ(test::runTask(dns.apply(3, kSettings)), std::optional(u"SetLinkDomains failed"_s))
        << "resolved's own errors stay as they are";
    EXPECT_EQ(m_appeared, 2);
}
