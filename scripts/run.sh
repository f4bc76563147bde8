#!/usr/bin/env bash
# Builds the tool set and starts kolvaIDE.
#   scripts/run.sh [PROJECT.zuv]           the IDE (default project: your copy of examples/blink16)
#   scripts/run.sh --build [PROJECT.zuv]   the command-line build of a project to HEX
# Without a display (no DISPLAY or WAYLAND_DISPLAY) the IDE cannot show its
# window: the script says so and builds the project with kolva-build instead.
# Without a project the IDE opens a copy of examples/blink16 in the user's
# own folder, ~/kolva/examples/blink16/ (made once; a copy there is kept as
# the user left it), as IDEs open their examples: a build writes into its
# project, and the checkout stays as it was. A relative PROJECT is the
# user's: taken from the folder the script was run from.
set -euo pipefail
here="$PWD"
# A relative path given as the user's, from the folder the script was run in.
from_here() {
  case "$1" in
    /*) printf '%s\n' "$1" ;;
    *) printf '%s\n' "$here/$1" ;;
  esac
}
cd "$(dirname "$0")/.."
scripts/setup.sh --deps
JOBS="${JOBS:-$(nproc)}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOLVA_TESTS=OFF -DKOLVA_BENCH=OFF >/dev/null

if [ "${1:-}" = "--build" ]; then
  cmake --build build -j "$JOBS" --target kolva-build kolvac
  example="$PWD/examples/blink16/blink16.zuv"
  [ -z "${2:-}" ] || example="$(from_here "$2")"
  build/bin/kolva-build "$example"
  echo "HEX file: ${example%.zuv}.hex"
  exit 0
fi

example="${1:-}"
[ -z "$example" ] || example="$(from_here "$example")"
if [ -z "$example" ]; then
  copy="$HOME/kolva/examples/blink16"
  mkdir -p "$copy"
  for file in examples/blink16/*; do
    [ -e "$copy/${file##*/}" ] || cp "$file" "$copy/"
  done
  example="$copy/blink16.zuv"
  echo "run: the example is your copy in $copy/"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display (DISPLAY and WAYLAND_DISPLAY are unset), so kolvaIDE cannot show its window;"
  echo "run: building $example with kolva-build instead"
  cmake --build build -j "$JOBS" --target kolva-build
  build/bin/kolva-build "$example"
  echo "HEX file: ${example%.zuv}.hex"
  exit 0
fi
cmake --build build -j "$JOBS" --target kolvaIDE
exec build/bin/kolvaIDE "$example"
