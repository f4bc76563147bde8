#!/usr/bin/env bash
# Installs every Debian package the project needs (idempotent; as root or
# through sudo), then configures and builds the tool set in build/.
#   scripts/setup.sh            install + release build
#   scripts/setup.sh --deps     install only
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  gputils gpsim
  libusb-1.0-0-dev
  # the test build: clang with its sanitizer run-time, linked by lld
  clang libclang-rt-14-dev lld
  # kolvaIDE: Qt 6 widgets, the editor component, offscreen/Xvfb tests,
  # PDF read-back of printing, desktop-file checks, a known font
  qt6-base-dev libqscintilla2-qt6-dev xvfb xauth poppler-utils
  desktop-file-utils fonts-dejavu-core
  # tool windows: charts (whose CMake package needs Qt's OpenGL module and
  # the GL headers) and the serial port of the terminal
  qt6-charts-dev libqt6opengl6-dev libgl-dev libopengl-dev qt6-serialport-dev
  # the journeys: socat for serial links, xdotool for keys sent to the
  # programs under the virtual X server
  socat xdotool
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "${1:-}" = "--deps" ]; then exit 0; fi

JOBS="${JOBS:-$(nproc)}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKOLVA_TESTS=OFF -DKOLVA_BENCH=OFF >/dev/null
cmake --build build -j "$JOBS"
