#!/usr/bin/env bash
# Installs what is missing, builds, and starts OrvicaStudio.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
program="$root/build/bin/OrvicaStudio"
if [ ! -x "$program" ]; then
  echo "The build did not produce $program." >&2
  exit 1
fi
exec "$program"
