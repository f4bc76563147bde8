#!/usr/bin/env bash
# The protection options of gputils' device headers (/usr/share/gputils/header)
# for the devices of the programmer's forms: each code-protect, write-protect
# and table-read-protect symbol with its value and the header's comment,
# which names the range the bits protect, and the boot-block sizes of the
# PIC18 chips that have them. The programmer's tests check every protection
# choice of every form against it.
#   scripts/gputils-protection.sh            print it
#   scripts/gputils-protection.sh --update   rewrite the golden table
#                                            tests/programmer/golden/gputils_protection.txt
set -euo pipefail
cd "$(dirname "$0")/.."

HEADERS="${GPUTILS_HEADERS:-/usr/share/gputils/header}"

DEVICES=(
  # 12-bit and 14-bit forms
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
  # PIC18 forms, newer template
  18f2410 18f2420 18f2455 18f2480 18f2510 18f2515 18f2520 18f2525 18f2550 18f2580 18f2585 18f2610 18f2620 18f2680
  18f4410 18f4420 18f4455 18f4480 18f4510 18f4515 18f4520 18f4525 18f4550 18f4580 18f4585 18f4610 18f4620 18f4680
  18f6310 18f6390 18f6490 18f6527 18f6622 18f6627 18f6722
  18f8310 18f8390 18f8410 18f8490 18f8527 18f8622 18f8627 18f8722
  # PIC18 forms, older template
  18f242 18f248 18f252 18f258 18f442 18f448 18f452 18f458
  18f1220 18f1320 18f2220 18f2320 18f2331 18f2431 18f2439 18f2539
  18f4220 18f4320 18f4331 18f4431 18f4439 18f4539
  18f6520 18f6525 18f6585 18f6620 18f6621 18f6680 18f6720
  18f8520 18f8525 18f8585 18f8620 18f8621 18f8680 18f8720
)

case "${1:-}" in
  "") out="" ;;
  --update) out="tests/programmer/golden/gputils_protection.txt" ;;
  *) echo "usage: $0 [--update]" >&2; exit 2 ;;
esac

[ -d "$HEADERS" ] || { echo "$0: no gputils headers in $HEADERS" >&2; exit 1; }

generate() {
  echo "# The protection symbols of gputils' device headers ($HEADERS)"
  echo "# for the devices of the programmer's forms; the comments name the ranges."
  echo "# $(gpasm --version 2>&1 | head -n 1)"
  local files=()
  for d in "${DEVICES[@]}"; do files+=("$HEADERS/p$d.inc"); done
  # Per device the symbols of the code-protect, write-protect and
  # table-read-protect directives and the boot-block size, one line each,
  # blanks squeezed.
  awk '
    FNR == 1 { name = FILENAME; sub(/.*\/p/, "", name); sub(/\.inc$/, "", name); print ""; print "=== " name }
    /^_(CP|WRT|EBTR|BBSIZ)[A-Z0-9]*_[A-Z0-9_]* +EQU/ { gsub(/[ \t]+/, " "); sub(/ $/, ""); print }
  ' "${files[@]}"
}

if [ -z "$out" ]; then
  generate
else
  tmp="$(mktemp "$(dirname "$out")/.gputils_protection.XXXXXX")"
  trap 'rm -f "$tmp"' EXIT
  generate >"$tmp"
  mv "$tmp" "$out"
  trap - EXIT
  echo "wrote $out"
fi
