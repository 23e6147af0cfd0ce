#!/usr/bin/env bash
# Installs what is missing, builds OrvicaStudio and what it starts (not the
# tests and benchmarks: scripts/test.sh builds those, in the same build/), and
# starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" programs
program="$root/build/bin/OrvicaStudio"
if [ ! -x "$program" ]; then
  echo "The build did not produce $program." >&2
  exit 1
fi
exec "$program"
