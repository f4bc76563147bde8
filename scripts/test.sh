#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-test/, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --deps

JOBS="${JOBS:-$(nproc)}"
# Line tables are all the sanitizers' reports need (-g1): a quarter less
# compile time than full debug information.
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DKOLVA_SANITIZE=ON -DKOLVA_BENCH=ON >/dev/null
cmake --build build-test -j "$JOBS"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-test --output-on-failure -j "$JOBS" "$@"
