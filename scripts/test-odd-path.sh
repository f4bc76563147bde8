#!/usr/bin/env bash
# Runs a few suites from a copy of the tree under a path that holds a
# space, a quote and "é", as a user's folder may: every path the programs
# and the tests read there, from the sources' folders to the programs they
# start, holds those characters, so a path read in another encoding than
# the file system's bytes (Latin-1, say) fails here. scripts/test.sh runs
# it after every test; the copy is configured as build-test/ is and
# removed afterwards. The copy compiles nothing build-test/ compiled: its
# programs and test programs are linked from the objects and libraries of
# build-test/ (which is built first where it is not yet) with the two small
# libraries that hold the paths of its own tree (the data root of its
# build; the paths its suites use, tests/common/TreePaths.h).
#   scripts/test-odd-path.sh [CTEST-ARGUMENTS...]
# The suites: the files and settings of the platform layer, and TERVANTO
# started by the path of its build (its single instance, its sockets).
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS="${JOBS:-$(nproc)}"
TARGETS=(platform_tests programmer_ui_tests TERVANTO)
SUITES='^(platform_tests:|programmer_ui_tests:Tervanto(Program|Instances)$)'

# The libraries the copy links from build-test/.
if [ ! -f build-test/CMakeCache.txt ]; then
  scripts/test-tree.sh . build-test
fi
cmake --build build-test -j "$JOBS" --target "${TARGETS[@]}"

base="$(mktemp -d)"
trap 'rm -rf "$base"' EXIT
root="$base/kolva's tree é"
mkdir "$root"
# The files of the checkout (a git work tree: the tracked and the new
# ones, not the ignored build trees).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xf - -C "$root"
else
  tar --exclude='./build*' -cf - . | tar -xf - -C "$root"
fi
echo "test-odd-path: a few suites from $root"
scripts/test-tree.sh "$root" "$root/build-test" -DKOLVA_BENCH=OFF -DKOLVA_PRECOMPILED_HEADERS=OFF \
  -DKOLVA_LIBRARIES_FROM="$PWD/build-test"
cmake --build "$root/build-test" -j "$JOBS" --target "${TARGETS[@]}"
# What the copy compiled: the files that hold its paths, and the empty
# stand-ins of the libraries it links from build-test/.
compiled="$(awk -F'\t' 'NR > 1 && $4 ~ /\.o$/ { print $4 }' "$root/build-test/.ninja_log" | sort -u)"
others="$(grep -v -e '/BuildDataDir\.cpp\.o$' -e '/TreePaths\.cpp\.o$' -e '/kolva_reused_library\.cpp\.o$' <<<"$compiled" || true)"
if [ -n "$others" ]; then
  echo "test-odd-path: the copy compiled again what build-test/ compiled:" >&2
  echo "$others" >&2
  exit 1
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$root/build-test" --output-on-failure --no-tests=error -j "$((JOBS * 2))" -R "$SUITES" "$@"
