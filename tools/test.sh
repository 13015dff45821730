#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
# Installs what it needs first. Under CI (CI=true) a test that skips for lack of root fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON -DVANTREL_BUILD_TESTS=ON
cmake --build "$build"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export QT_QPA_PLATFORM=offscreen
[ "${CI:-}" = "true" ] && export VANTREL_TESTS_REQUIRE_ROOT=1

# Fuzz the DNS answering path with clang-14 for a bounded time per target; any finding fails the run.
fuzz=build/fuzz
CC=clang-14 CXX=clang++-14 cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_FUZZERS=ON
fuzzers=(packet_answer dns_question tcp_reset)
cmake --build "$fuzz" --target "${fuzzers[@]/#/fuzz_}"
pids=()
for name in "${fuzzers[@]}"; do
    mkdir -p "$fuzz/work/$name"
    "$fuzz/extension/fuzz/fuzz_$name" -max_total_time="${VANTREL_FUZZ_SECONDS:-60}" -print_final_stats=1 \
        -artifact_prefix="$fuzz/work/$name-" "$fuzz/work/$name" "extension/fuzz/corpus/$name" \
        >"$fuzz/work/$name.log" 2>&1 &
    pids+=($!)
done
failed=0
for i in "${!fuzzers[@]}"; do
    if ! wait "${pids[$i]}"; then
        echo "fuzz_${fuzzers[$i]} found a fault:"
        tail -n 40 "$fuzz/work/${fuzzers[$i]}.log"
        failed=1
    fi
done
[ "$failed" -eq 0 ] || exit 1

# The unit, integration and end-to-end tests; their summary closes the run.
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300
