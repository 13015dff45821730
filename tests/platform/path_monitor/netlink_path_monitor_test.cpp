// The path monitor in a network namespace of the test's own: default routes come and go over a dummy
// uplink and over the tunnel's TUN link.
#include "platform/path_monitor/netlink_path_monitor.h"
#include "tests/support/network_namespace.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

using namespace vantrel;
using namespace Qt::StringLiterals;
using test::ScopedNetworkNamespace;

namespace {

void ip(const char* arguments)
{
    ScopedNetworkNamespace::run(QStringList {u"ip"_s} + QString::fromLatin1(arguments).split(u' '));
}

class NetlinkPathMonitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VANTREL_REQUIRE_ROOT("creates a network namespace with links and routes");
        m_namespace = std::make_unique<ScopedNetworkNamespace>();
        ASSERT_TRUE(m_namespace->entered()) << m_namespace->error().toStdString();
        m_tun = test::openTun("vtun0");
        ASSERT_TRUE(m_tun);
        for (const char* command :
            {"link add uplink0 type veth peer name uplink1", "link set uplink0 up", "link set uplink1 up",
                "link set vtun0 up", "addr add 10.9.0.1/24 dev uplink0", "addr add 198.18.0.2/32 dev vtun0"})
            ip(command);
    }

    void TearDown() override
    {
        m_monitor.reset();
        m_tun.reset();
        m_namespace.reset();
    }

    void start()
    {
        m_monitor = std::make_unique<NetlinkPathMonitor>(u"vtun0"_s);
        m_monitor->start([this](PathStatus status) { m_reports.append(status); });
    }

    // Waits for the next report after those already seen.
    std::optional<PathStatus> nextReport()
    {
        const qsizetype seen = m_seen;
        if (!test::spinUntil([&] { return m_reports.size() > seen; }, std::chrono::seconds(10)))
            return std::nullopt;
        m_seen = m_reports.size();
        return m_reports.constLast();
    }

    std::unique_ptr<ScopedNetworkNamespace> m_namespace;
    UniqueFd m_tun;
    std::unique_ptr<NetlinkPathMonitor> m_monitor;
    QList<PathStatus> m_reports;
    qsizetype m_seen = 0;
};

} // namespace

TEST_F(NetlinkPathMonitorTest, FirstReportAtStartThenDefaultRouteChangesFlipTheStatus)
{
    start();
    EXPECT_TRUE(m_reports.isEmpty()); // reported from the event loop, not inside start
    EXPECT_EQ(nextReport(), PathStatus::unsatisfied);

    ip("route add default via 10.9.0.2 dev uplink0");
    EXPECT_EQ(nextReport(), PathStatus::satisfied);

    ip("route del default via 10.9.0.2 dev uplink0");
    EXPECT_EQ(nextReport(), PathStatus::unsatisfied);

    ip("-6 addr add 2001:db8:9::1/64 dev uplink0 nodad");
    ip("-6 route add default via 2001:db8:9::2 dev uplink0");
    EXPECT_TRUE(test::spinUntil([&] { return nextReport() == PathStatus::satisfied; }));

    m_monitor->cancel();
    const qsizetype reports = m_reports.size();
    ip("-6 route del default via 2001:db8:9::2 dev uplink0");
    test::drainEvents();
    EXPECT_EQ(m_reports.size(), reports);
}

TEST_F(NetlinkPathMonitorTest, TheTunnelsOwnLinkNeitherSatisfiesNorReportsChanges)
{
    ip("route add default via 10.9.0.2 dev uplink0");
    start();
    EXPECT_EQ(nextReport(), PathStatus::satisfied);

    // Routes over the tunnel, even a default one in its own table, are no change of network.
    ip("route add 8.8.8.8/32 dev vtun0 table 19818");
    ip("route add default dev vtun0 table 19818");
    ip("addr add 198.18.0.3/32 dev vtun0");
    ip("route add 192.0.2.0/24 dev uplink0"); // a change elsewhere, to know the earlier ones were read
    EXPECT_EQ(nextReport(), PathStatus::satisfied);
    test::drainEvents();
    EXPECT_EQ(m_reports.size(), m_seen);

    ip("route del default via 10.9.0.2 dev uplink0");
    EXPECT_EQ(nextReport(), PathStatus::unsatisfied);
}
