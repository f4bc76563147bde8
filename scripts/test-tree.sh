#!/usr/bin/env bash
# Configures the test tree BUILD of the sources SRC, as scripts/test.sh
# builds it:
#   scripts/test-tree.sh SRC BUILD [CMAKE-ARGUMENTS...]
# Built for a short build and a short run: clang (a third less compile time
# than GCC on these sources) and lld; line tables are all the sanitizers'
# reports need (-g1); the common headers are precompiled and the tests are
# compiled sixteen files to a unit (most of what a test file costs is what
# every test file includes and expands); the product's own code is
# optimised lightly (-O1, as the sanitizers are meant to run), the tests
# themselves are not. The release build (scripts/setup.sh) uses the system
# compiler, so both compilers see the sources.
set -euo pipefail
src="$1"
build="$2"
shift 2
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DKOLVA_PRODUCT_OPTIONS=-O1 -DKOLVA_PRECOMPILED_HEADERS=ON -DKOLVA_UNITY_TESTS=ON \
  -DKOLVA_SANITIZE=ON -DKOLVA_BENCH=ON "$@" >/dev/null
