#!/usr/bin/env bash
# Builds the tool set and runs the main job on the example project.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exec build/apps/kolvac --device P16F877A examples/blink/blink.zeul
