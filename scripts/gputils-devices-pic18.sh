#!/usr/bin/env bash
# The assembler's processor data of the devices of the programmer's PIC18
# device forms: sizes, ID range, configuration bytes with mask, default and
# every named option, EEPROM range, as `gpasm -p<dev> -s` prints it. The
# programmer's tests check the device tables against it.
#   scripts/gputils-devices-pic18.sh [--older]            print it
#   scripts/gputils-devices-pic18.sh [--older] --update   rewrite the golden table
#   scripts/gputils-devices-pic18.sh [--older] --masks    print the implemented
#                                                         configuration bits per
#                                                         device as rows of the
#                                                         device table
# Without --older: the 43 devices of the newer template and PIC18F6410,
# which opens the PIC18F6490 form (tests/programmer/golden/gputils_pic18.txt).
# With --older: the 36 devices of the older template
# (tests/programmer/golden/gputils_pic18_older.txt).
set -euo pipefail
cd "$(dirname "$0")/.."

template=newer
if [ "${1:-}" = "--older" ]; then
  template=older
  shift
fi

if [ "$template" = newer ]; then
  DEVICES=(
    18f2410 18f2420 18f2455 18f2480 18f2510 18f2515 18f2520 18f2525 18f2550 18f2580 18f2585 18f2610 18f2620 18f2680
    18f4410 18f4420 18f4455 18f4480 18f4510 18f4515 18f4520 18f4525 18f4550 18f4580 18f4585 18f4610 18f4620 18f4680
    18f6310 18f6390 18f6410 18f6490 18f6527 18f6622 18f6627 18f6722
    18f8310 18f8390 18f8410 18f8490 18f8527 18f8622 18f8627 18f8722
  )
  golden="tests/programmer/golden/gputils_pic18.txt"
else
  DEVICES=(
    18f242 18f248 18f252 18f258 18f442 18f448 18f452 18f458
    18f1220 18f1320 18f2220 18f2320 18f2331 18f2431 18f2439 18f2539
    18f4220 18f4320 18f4331 18f4431 18f4439 18f4539
    18f6520 18f6525 18f6585 18f6620 18f6621 18f6680 18f6720
    18f8520 18f8525 18f8585 18f8620 18f8621 18f8680 18f8720
  )
  golden="tests/programmer/golden/gputils_pic18_older.txt"
fi

mode="${1:-}"
case "$mode" in
  ""|--update|--masks) ;;
  *) echo "usage: $0 [--older] [--update|--masks]" >&2; exit 2 ;;
esac

command -v gpasm >/dev/null || { echo "$0: gpasm is not installed" >&2; exit 1; }

generate() {
  echo "# gpasm -p<device> -s for the devices of the PIC18 device forms ($template template)"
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
    out="$golden"
    tmp="$(mktemp "$(dirname "$out")/.gputils_pic18.XXXXXX")"
    trap 'rm -f "$tmp"' EXIT
    generate >"$tmp"
    mv "$tmp" "$out"
    trap - EXIT
    echo "wrote $out"
    ;;
esac
