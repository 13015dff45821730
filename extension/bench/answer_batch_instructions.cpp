// Answers batches of DNS queries for callgrind, which counts the instructions of `answerBatches` only. The
// count does not depend on the machine's load, so a budget on it cannot flake.
#include "extension/bench/answer_batch.h"

#include <cstdio>

namespace {

constexpr int kBatches = 100;

[[gnu::noinline]] void answerBatches(vantrel::bench::AnswerBatch& batch, int count)
{
    for (int i = 0; i < count; ++i)
        batch.answer();
}

} // namespace

int main()
{
    vantrel::bench::AnswerBatch batch;
    batch.answer(); // the first batch sizes the loop's buffers
    answerBatches(batch, kBatches);
    const auto expected = (kBatches + 1) * vantrel::bench::AnswerBatch::kSize;
    if (batch.written() != expected) {
        std::fprintf(stderr, "wrote %zu replies, expected %zu\n", batch.written(), expected);
        return 1;
    }
    return 0;
}
