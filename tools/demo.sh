#!/bin/bash
# Main job: build the Windows programs and let the host answer a scripted conversation under Wine.
set -euo pipefail
exec </dev/null
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh
cmake --preset windows >/dev/null
cmake --build build/windows -j "$(nproc)"
. tools/wine-env.sh
pelvorn_wine_up
trap pelvorn_wine_down EXIT
echo "pelvorn-print-host.exe built: build/windows/src/pelvorn-print-host.exe"
