// computeBlockedHosts over generated catalogs and policy lists of growing size.
#include "core/policy_evaluation.h"
#include "platform/posix/heap_memory.h"

#include <benchmark/benchmark.h>

using namespace vantrel;

namespace {

// A fixed instant between the two expiry times used in policies(), so that the same grants have
// expired on every run, whatever the clock says.
const QDateTime kNow(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
constexpr int kHostsPerVendor = 5;

QString vendorDomain(int vendor)
{
    return QStringLiteral("svc%1.example.com").arg(vendor);
}

// Rounds up to whole vendors: 100 hosts make 20 vendors, 12 make 3 with 15 hosts. The conditional
// hosts of each tenth vendor come on top of that count.
QList<AiVendor> catalog(int hostCount)
{
    QList<AiVendor> vendors;
    for (int v = 0; v * kHostsPerVendor < hostCount; ++v) {
        AiVendor vendor {
            QString::number(v), QStringLiteral("Service %1").arg(v), vendorDomain(v), {}, QString(), {}, {}};
        // The main domain is itself the first host, so the loop adds only the four api names.
        vendor.hosts.append(vendorDomain(v));
        for (int h = 1; h < kHostsPerVendor; ++h)
            vendor.hosts.append(QStringLiteral("api%1.%2").arg(h).arg(vendorDomain(v)));
        if (v % 10 == 0)
            vendor.conditionalHosts = QMap<QString, QStringList> {
                {QStringLiteral("blockGoogle"), {QStringLiteral("g%1.example.net").arg(v)}}};
        vendors.append(vendor);
    }
    return vendors;
}

// A mix of exact allows, wildcard denies, main-domain allows and expiring grants spread over the catalog.
QList<HostnamePolicy> policies(int count, int vendorCount)
{
    QList<HostnamePolicy> list;
    for (int i = 0; i < count; ++i) {
        // The step shares no factor with the vendor counts used below, so each vendor is picked
        // once before one repeats. vendorCount must not be zero.
        const QString domain = vendorDomain((i * 7919) % vendorCount);
        switch (i % 4) {
        case 0:
            list.append({QString::number(i), QStringLiteral("access-gate"), QStringLiteral("allow"),
                QStringLiteral("api1.") + domain, std::nullopt, {}});
            break;
        case 1:
            // These names lie outside the generated catalog, and each policy has its own.
            list.append({QString::number(i), QStringLiteral("access-gate"), QStringLiteral("deny"),
                QStringLiteral("*.blocked%1.example.org").arg(i), std::nullopt, {}});
            break;
        case 2:
            // Ends an hour after kNow, so this grant is still running.
            list.append({QString::number(i), QStringLiteral("access-gate"), QStringLiteral("allow"), domain,
                QStringLiteral("2026-03-01T13:00:00Z"), {}});
            break;
        default:
            // Ended just under an hour before kNow, and its time carries a fraction of a second,
            // unlike the one above.
            list.append({QString::number(i), QStringLiteral("access-gate"), QStringLiteral("allow"),
                QStringLiteral("*.") + domain, QStringLiteral("2026-03-01T11:00:00.250Z"), {}});
            break;
        }
    }
    return list;
}

void BM_ComputeBlockedHosts(benchmark::State& state)
{
    const int hostCount = int(state.range(0));
    // The inputs are built before the loop, so their cost stays out of the measured time.
    const QList<AiVendor> vendors = catalog(hostCount);
    const QList<HostnamePolicy> list = policies(int(state.range(1)), int(vendors.size()));
    // The key must equal the one catalog() writes, or the switch would not concern the conditional
    // hosts.
    const OrganizationSettings settings {{{QStringLiteral("blockGoogle"), true}}};
    qsizetype blocked = 0;
    for (auto _ : state) {
        // The result is destroyed at the end of each pass, so freeing it is part of the measured
        // time.
        const PolicyEvaluation evaluation = computeBlockedHosts(vendors, list, kNow, nullptr, settings);
        blocked = evaluation.matchDomains.size();
        benchmark::DoNotOptimize(evaluation.matchDomains.constData());
    }
    state.SetComplexityN(hostCount);
    // One item is one requested host, which makes the reported rate hosts per second.
    state.SetItemsProcessed(state.iterations() * hostCount);
    state.counters["blocked"] = double(blocked);
}

} // namespace

// Runs 18 combinations. The first list arrives as range(0), the second as range(1), and the names
// follow the same order.
BENCHMARK(BM_ComputeBlockedHosts)
    ->ArgsProduct({{100, 1000, 10000, 50000, 100000, 200000}, {10, 100, 1000}})
    ->ArgNames({"hosts", "policies"})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The heap as the daemon sets it up, which returns freed memory only after a pass.
    vantrel::holdFreedHeapUntilReturned();
    benchmark::Initialize(&argc, argv);
    // A mistyped option ends the program before a benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
