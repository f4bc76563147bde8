#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-test/, and runs every test; then runs
# a few suites again from a copy of the tree under a path that holds a
# space, a quote and "é" (scripts/test-odd-path.sh). Arguments go to ctest
# (scripts/test.sh -R FilePages); with arguments the copy is left out.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --deps

JOBS="${JOBS:-$(nproc)}"
export JOBS
# A test tree made by another compiler starts afresh: CMake, changing the
# compiler of a tree, would drop the other settings of
# scripts/test-tree.sh.
if [ -f build-test/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++$' build-test/CMakeCache.txt; then
  rm -rf build-test/CMakeCache.txt build-test/CMakeFiles
fi
# How long each step took, in the output (the build, the suites, the
# copy's).
step_start=$SECONDS
step_took() {
  echo "test.sh: $1 took $((SECONDS - step_start)) s"
  step_start=$SECONDS
}
# The compiler, and the programs the suites start that keep glibc's
# allocator (gpsim, gpasm, Xvfb), take transparent huge pages for their
# heaps where the system gives them on request: on a virtual machine,
# where every page fault is dear, a compile then takes a thirteenth of the
# faults and some 7% less time, a gpsim suite some 5% less. The sanitized
# programs keep their own allocator; nothing they check changes.
export GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1"
scripts/test-tree.sh . build-test
cmake --build build-test -j "$JOBS"
step_took "the build of build-test/"
# A fresh tree has no times of its own: CTest starts the longest suites
# first from the times of a whole run kept in tests/suite-times.txt (as
# CTest records them), so that no long suite starts last and runs alone.
times=build-test/Testing/Temporary/CTestCostData.txt
if [ ! -f "$times" ]; then
  mkdir -p "$(dirname "$times")"
  { cat tests/suite-times.txt; echo ---; } >"$times"
fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Twice as many suites at once as there are cores: the journeys and the
# suites that start programs or gpsim wait for them much of their time.
ctest --test-dir build-test --output-on-failure -j "$((JOBS * 2))" "$@"
step_took "the suites"
if [ "$#" -eq 0 ]; then
  scripts/test-odd-path.sh
  step_took "the suites from a path with a space, a quote and é"
fi
