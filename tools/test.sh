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

ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300
