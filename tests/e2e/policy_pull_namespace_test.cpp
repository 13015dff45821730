// The daemon's policy pulls on their own: no agent asks for them, and a service that sends an endless body as
// fast as loopback carries it does not make the daemon grow.
#include "core/tunnel_control_protocol.h"
#include "tests/e2e/daemon_namespace_fixture.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <iostream>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace vantrel {
namespace {

using test::kCatalogHost;
using test::spinUntil;

class PolicyPullTest : public test::LinkedDaemonFixture
{
protected:
    int pulls()
    {
        daemonLogged({});
        return int(m_daemonOutput.count("policy pull blocked="));
    }
};

// Policies that the service keeps sending without end, at full speed, pull after pull: each pull fails, the
// cached catalog still blocks, and the daemon's peak memory hardly moves.
TEST_F(PolicyPullTest, AnEndlessPolicyBodyAtFullSpeedKeepsTheDaemonUnderItsCap)
{
    // What the address sanitizer keeps of freed memory would count as the daemon's own: keep it small.
    const QByteArray sanitizerOptions = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", sanitizerOptions + (sanitizerOptions.isEmpty() ? "" : ":") + "quarantine_size_mb=4");
    const auto restore = qScopeGuard([&] { qputenv("ASAN_OPTIONS", sanitizerOptions); });
    startLinkedDaemon();
    const qint64 peakBefore = daemonPeakResidentKiB();

    m_service.streamBody(u"/api/device/policies"_s, -1);
    for (int pull = 0; pull < 5; ++pull) {
        SCOPED_TRACE(pull);
        const int before = pulls();
        // The loop takes a reload once its pass is done and it sleeps; until then it asks again.
        ASSERT_TRUE(spinUntil(
            [&] {
                callTunnelControl(TunnelControl::kSendProviderMessage, QByteArray("reload"));
                return spinUntil([&] { return pulls() > before; }, 2s);
            },
            120s))
            << daemonOutput();
    }

    EXPECT_TRUE(daemonLogged(u"policy pull blocked=1"_s)) << "the cached catalog still blocks";
    EXPECT_EQ(resolve(kCatalogHost), u"NXDOMAIN"_s);
    const qint64 grownKiB = daemonPeakResidentKiB() - peakBefore;
    std::cout << "peak resident memory grew by " << grownKiB << " KiB over 5 endless bodies" << std::endl;
    EXPECT_LT(grownKiB, 64 * 1024) << "KiB the endless bodies made the daemon hold";
}

// No agent runs, nothing asks for a pull and no query reaches the tunnel: a deny policy the organization adds
// reaches the tunnel within the daemon's own pull interval (300 s, here shrunk by the interval scale).
TEST_F(PolicyPullTest, ANewDenyPolicyReachesTheTunnelWithoutAnAgent)
{
    qputenv("VANTREL_INTERVAL_SCALE", "0.02");
    const auto restore = qScopeGuard([] { qunsetenv("VANTREL_INTERVAL_SCALE"); });
    startLinkedDaemon();
    const QString denied = u"newly-denied.example"_s;
    EXPECT_EQ(resolve(denied), u"REFUSED"_s) << "not routed to the tunnel before the policy";
    const int before = pulls();

    m_service.state().policies = QJsonArray {QJsonObject {{u"id"_s, u"deny-new"_s}, {u"type"_s, u"access-gate"_s},
        {u"effect"_s, u"deny"_s}, {u"pattern"_s, denied}, {u"managedUserIds"_s, QJsonArray()}}};

    QElapsedTimer reached;
    reached.start();
    EXPECT_TRUE(resolvesTo(denied, u"NXDOMAIN"_s, 120s)) << daemonOutput();
    std::cout << "the new deny policy reached the tunnel after " << reached.elapsed()
              << " ms (interval 300 s scaled to 6 s)" << std::endl;
    EXPECT_GT(pulls(), before);
}

} // namespace
} // namespace vantrel
