#!/usr/bin/env bash
# Builds the tool set and starts kolvaIDE.
#   scripts/run.sh [PROJECT.zuv]           the IDE (default project: examples/first/first.zuv)
#   scripts/run.sh --build [PROJECT.zuv]   the command-line build of a project to HEX
# Without a display (no DISPLAY or WAYLAND_DISPLAY) the IDE starts offscreen,
# runs its start-up and ends, reporting what it found.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --deps
JOBS="${JOBS:-$(nproc)}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOLVA_TESTS=ON -DKOLVA_BENCH=OFF >/dev/null

if [ "${1:-}" = "--build" ]; then
  cmake --build build -j "$JOBS" --target kolva-build kolvac
  example="${2:-examples/first/first.zuv}"
  build/tests/kolva-build "$example"
  echo "HEX file: ${example%.zuv}.hex"
  exit 0
fi

cmake --build build -j "$JOBS" --target kolvaIDE
example="${1:-examples/first/first.zuv}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display; starting kolvaIDE offscreen until its start-up has finished"
  # (the offscreen platform's notes about window-manager requests it cannot
  # serve are left out)
  QT_QPA_PLATFORM=offscreen KOLVA_IDE_EXIT_AFTER_STARTUP=1 build/apps/kolvaIDE "$example" \
    2> >(grep -v "This plugin does not support" >&2)
else
  exec build/apps/kolvaIDE "$example"
fi
