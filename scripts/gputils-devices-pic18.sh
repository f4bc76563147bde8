#!/usr/bin/env bash
# The assembler's processor data of the 43 devices of the programmer's PIC18
# device forms (newer template) and of PIC18F6410, which opens the PIC18F6490
# form: sizes, ID range, configuration bytes with mask, default and every
# named option, EEPROM range, as `gpasm -p<dev> -s` prints it. The
# programmer's tests check the device table against it.
#   scripts/gputils-devices-pic18.sh            print it
#   scripts/gputils-devices-pic18.sh --update   rewrite the golden table
#                                               tests/programmer/golden/gputils_pic18.txt
#   scripts/gputils-devices-pic18.sh --masks    print the implemented
#                                               configuration bits per device
#                                               as rows of the device table
set -euo pipefail
cd "$(dirname "$0")/.."

DEVICES=(
  18f2410 18f2420 18f2455 18f2480 18f2510 18f2515 18f2520 18f2525 18f2550 18f2580 18f2585 18f2610 18f2620 18f2680
  18f4410 18f4420 18f4455 18f4480 18f4510 18f4515 18f4520 18f4525 18f4550 18f4580 18f4585 18f4610 18f4620 18f4680
  18f6310 18f6390 18f6410 18f6490 18f6527 18f6622 18f6627 18f6722
  18f8310 18f8390 18f8410 18f8490 18f8527 18f8622 18f8627 18f8722
)

mode="${1:-}"
case "$mode" in
  ""|--update|--masks) ;;
  *) echo "usage: $0 [--update|--masks]" >&2; exit 2 ;;
esac

command -v gpasm >/dev/null || { echo "$0: gpasm is not installed" >&2; exit 1; }

generate() {
  echo "# gpasm -p<device> -s for the devices of the PIC18 device forms (newer template)"
  echo "# $(gpasm --version 2>&1 | head -n 1)"
  for d in "${DEVICES[@]}"; do
    echo
    echo "=== $d"
    gpasm -p "$d" -s
  done
}

# One line per device: "PIC18F4520", then the 14 implemented-bit masks of
# the configuration bytes 0x300000 to 0x30000D (0x00 where the chip has no
# such byte).
masks() {
  for d in "${DEVICES[@]}"; do
    gpasm -p "$d" -s | awk -v name="PIC${d^^}" '
      function hex(s,   v, i) {
        s = toupper(s); v = 0;
        for (i = 3; i <= length(s); ++i) v = v * 16 + index("0123456789ABCDEF", substr(s, i, 1)) - 1;
        return v;
      }
      /Config Word/ {
        match($0, /address = 0x[0-9A-Fa-f]+/); a = hex(substr($0, RSTART + 10, RLENGTH - 10));
        match($0, /mask = 0x[0-9A-Fa-f]+/);    m = hex(substr($0, RSTART + 7, RLENGTH - 7));
        if (a >= 3145728 && a <= 3145741) mask[a - 3145728] = m;  # 0x300000 .. 0x30000D
      }
      END {
        line = sprintf("{\"%s\", {", name);
        for (k = 0; k < 14; ++k) line = line sprintf("0x%02X%s", mask[k] + 0, k < 13 ? ", " : "");
        print line "}},";
      }'
  done
}

case "$mode" in
  "") generate ;;
  --masks) masks ;;
  --update)
    out="tests/programmer/golden/gputils_pic18.txt"
    tmp="$(mktemp "$(dirname "$out")/.gputils_pic18.XXXXXX")"
    trap 'rm -f "$tmp"' EXIT
    generate >"$tmp"
    mv "$tmp" "$out"
    trap - EXIT
    echo "wrote $out"
    ;;
esac
