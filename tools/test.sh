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

# Fuzz the DNS answering path and the logo normaliser with clang-14 for a bounded time per target; any
# finding fails the run. Each target is <folder>/<name>, its seeds in <folder>/corpus/<name>.
fuzz=build/fuzz
CC=clang-14 CXX=clang++-14 cmake -S . -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_FUZZERS=ON
fuzzers=(extension/fuzz/packet_answer extension/fuzz/dns_question extension/fuzz/tcp_reset
         agent/views/fuzz/logo_svg_normalizer)
names=("${fuzzers[@]##*/}")
cmake --build "$fuzz" --target "${names[@]/#/fuzz_}"
pids=()
for target in "${fuzzers[@]}"; do
    name=${target##*/}
    folder=${target%/*}
    mkdir -p "$fuzz/work/$name"
    "$fuzz/$folder/fuzz_$name" -max_total_time="${VANTREL_FUZZ_SECONDS:-60}" -print_final_stats=1 \
        -artifact_prefix="$fuzz/work/$name-" "$fuzz/work/$name" "$folder/corpus/$name" \
        >"$fuzz/work/$name.log" 2>&1 &
    pids+=($!)
done
failed=0
for i in "${!names[@]}"; do
    if ! wait "${pids[$i]}"; then
        echo "fuzz_${names[$i]} found a fault:"
        tail -n 40 "$fuzz/work/${names[$i]}.log"
        failed=1
    fi
done
[ "$failed" -eq 0 ] || exit 1

# The unit, integration and end-to-end tests.
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300

# The package installed, upgraded and removed on a booted Debian 12; its summary closes the run.
bash tools/install-test.sh
