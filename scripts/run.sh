#!/usr/bin/env bash
# Builds the tool set and runs the main job: until the IDE exists, a whole
# build of the example project from source to HEX.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --deps
JOBS="${JOBS:-$(nproc)}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOLVA_TESTS=ON -DKOLVA_BENCH=OFF >/dev/null
cmake --build build -j "$JOBS" --target kolva-build kolvac
example="${1:-examples/first/first.zuv}"
build/tests/kolva-build "$example"
echo "HEX file: ${example%.zuv}.hex"
