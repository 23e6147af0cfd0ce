#!/usr/bin/env bash
# Installs what is missing, builds everything (the programs, tests and
# benchmarks), and runs every test under one Xvfb server.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
cd "$root/build"
xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" \
  ctest --output-on-failure --timeout 900 -j "$(nproc)"
