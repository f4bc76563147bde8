#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-test/, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --deps

JOBS="${JOBS:-$(nproc)}"
# Built for a short build and a short run: clang (a third less compile time
# than GCC on these sources) and lld; line tables are all the sanitizers'
# reports need (-g1); the common headers are precompiled (most of what a
# test file costs); the product's own code is optimised lightly (-O1, as
# the sanitizers are meant to run), the tests themselves are not. The
# release build (scripts/setup.sh) uses the system compiler, so both
# compilers see the sources.
# A test tree made by another compiler starts afresh: CMake, changing the
# compiler of a tree, would drop the other settings below.
if [ -f build-test/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' build-test/CMakeCache.txt; then
  rm -rf build-test/CMakeCache.txt build-test/CMakeFiles
fi
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DKOLVA_PRODUCT_OPTIONS=-O1 -DKOLVA_PRECOMPILED_HEADERS=ON \
  -DKOLVA_SANITIZE=ON -DKOLVA_BENCH=ON >/dev/null
cmake --build build-test -j "$JOBS"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-test --output-on-failure -j "$JOBS" "$@"
