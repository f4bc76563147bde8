#!/usr/bin/env bash
# The assembler's processor data of the 63 devices of the programmer's
# 12-bit and 14-bit device forms (sizes, ID range, configuration words with
# mask, default and every named option, EEPROM range), as `gpasm -p<dev> -s`
# prints it. The programmer's tests check the device table against it.
#   scripts/gputils-devices-1214.sh            print it
#   scripts/gputils-devices-1214.sh --update   rewrite the golden table
#                                              tests/programmer/golden/gputils_1214.txt
set -euo pipefail
cd "$(dirname "$0")/.."

DEVICES=(
  16f946 16f917 16f916 16f914 16f913
  16f877a 16f876a 16f874a 16f873a
  16f877 16f876 16f874 16f873
  16f872 16f871 16f870
  16f819 16f818
  16f785
  16f777 16f767 16f747 16f737
  16f716
  16f690 16f689 16f688 16f687 16f685 16f684 12f683
  16f639 16f636 12f635
  16f676 16f630 12f675 12f629
  16f648a 16f628a 16f627a
  16f628 16f627
  16f505
  16f88 16f87
  16f84a 16f84 16f83
  16f77 16f76 16f74 16f73 16f72
  16f59 16f57 16f54
  12f509 12f508
  10f206 10f202 10f204 10f200
)

case "${1:-}" in
  "") out="" ;;
  --update) out="tests/programmer/golden/gputils_1214.txt" ;;
  *) echo "usage: $0 [--update]" >&2; exit 2 ;;
esac

command -v gpasm >/dev/null || { echo "$0: gpasm is not installed" >&2; exit 1; }

generate() {
  echo "# gpasm -p<device> -s for the devices of the 12-bit and 14-bit device forms"
  echo "# $(gpasm --version 2>&1 | head -n 1)"
  for d in "${DEVICES[@]}"; do
    echo
    echo "=== $d"
    gpasm -p "$d" -s
  done
}

if [ -z "$out" ]; then
  generate
else
  tmp="$(mktemp "$(dirname "$out")/.gputils_1214.XXXXXX")"
  trap 'rm -f "$tmp"' EXIT
  generate >"$tmp"
  mv "$tmp" "$out"
  trap - EXIT
  echo "wrote $out"
fi
