#!/usr/bin/env bash
# Writes the udev rule that gives users access to a TERVANTO programmer of
# the given USB ids, for the libusb driver (run as the user, no root needed):
#   scripts/install-udev-rule.sh VID PID [--output FILE]
# VID and PID are four hexadecimal digits each ("04D8 0033"). The rule goes
# to data/udev/60-tervanto.rules unless --output names another file; install
# it with
#   sudo cp data/udev/60-tervanto.rules /etc/udev/rules.d/ && sudo udevadm control --reload
# and plug the programmer in again. The same ids belong in the programmer's
# settings (the "USB Programmers" key) for the program to look for them.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 VID PID [--output FILE]   (VID and PID: four hexadecimal digits)" >&2
  exit 2
}

[ $# -eq 2 ] || [ $# -eq 4 ] || usage
vid="$1"
pid="$2"
out="data/udev/60-tervanto.rules"
if [ $# -eq 4 ]; then
  [ "$3" = "--output" ] || usage
  out="$4"
fi
for id in "$vid" "$pid"; do
  if ! [[ "$id" =~ ^[0-9A-Fa-f]{4}$ ]]; then
    echo "$0: \"$id\" is not four hexadecimal digits" >&2
    exit 2
  fi
done
vid="${vid,,}"
pid="${pid,,}"

mkdir -p "$(dirname "$out")"
tmp="$(mktemp "$(dirname "$out")/.60-tervanto.rules.XXXXXX")"
trap 'rm -f "$tmp"' EXIT
cat >"$tmp" <<RULES
# TERVANTO USB programmer ($vid:$pid): read and write access for the user
# at the seat and for the plugdev group, so the libusb driver needs no root.
SUBSYSTEM=="usb", ATTR{idVendor}=="$vid", ATTR{idProduct}=="$pid", MODE="0660", GROUP="plugdev", TAG+="uaccess"
RULES
chmod 0644 "$tmp"
mv "$tmp" "$out"
trap - EXIT
echo "wrote $out"
