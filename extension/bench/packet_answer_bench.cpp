// The per-packet answering path: what one packet costs from the tunnel's read to its reply.
#include "extension/bench/answer_batch.h"
#include "extension/packet_answer.h"
#include "tests/extension/packet_builders.h"

#include <benchmark/benchmark.h>

namespace {

using namespace vantrel::test;

void answer(benchmark::State& state, const Buffer& packet)
{
    for (auto _ : state) {
        auto result = vantrel::answerPacket(packet);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_AnswerIPv4Query(benchmark::State& state)
{
    answer(state, udpPacket(kClient4, kTunnelDNS4, 40000, 53, dnsQuery(1, "chat.example.com", true)));
}

void BM_AnswerIPv6Query(benchmark::State& state)
{
    answer(state, udpPacket(kClient6, kTunnelDNS6, 40000, 53, dnsQuery(1, "chat.example.com", true)));
}

void BM_ResetBootstrapTCP(benchmark::State& state)
{
    answer(state, tcpPacket(kClient4, v4(8, 8, 4, 4), 40000, 443, {.sequence = 1000, .flags = 0x02}));
}

void BM_DropICMP(benchmark::State& state)
{
    answer(state, ipPacket(kClient4, kTunnelDNS4, 1, Buffer(56, 8)));
}

// A full batch through the read loop: the per-wake-up work without the system calls.
void BM_AnswerBatch64(benchmark::State& state)
{
    vantrel::bench::AnswerBatch batch;
    for (auto _ : state)
        batch.answer();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * vantrel::bench::AnswerBatch::kSize));
}

BENCHMARK(BM_AnswerIPv4Query);
BENCHMARK(BM_AnswerIPv6Query);
BENCHMARK(BM_ResetBootstrapTCP);
BENCHMARK(BM_DropICMP);
BENCHMARK(BM_AnswerBatch64);

} // namespace

BENCHMARK_MAIN();
