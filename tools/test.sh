#!/bin/bash
# Runs every test: the native unit tests under ASan and UBSan, then the Windows build's tests and
# the end-to-end tests of the real .exe files under Wine, then a short run of every fuzz target.
set -euo pipefail
exec </dev/null  # Wine programs must never wait on an inherited terminal or pipe
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash tools/setup.sh
python3 tools/check-setup.py  # every command the scripts call comes from a package setup.sh installs
jobs=$(nproc)

cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

. tools/wine-env.sh
pelvorn_wine_up
trap pelvorn_wine_down EXIT

status=0
ctest --preset native -j "$jobs" || status=1
ctest --preset windows -j "$jobs" || status=1
# Every fuzz target for a bounded time (PELVORN_FUZZ_SECONDS each); a finding fails the run.
bash tools/fuzz.sh || status=1
exit $status
