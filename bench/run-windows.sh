#!/bin/bash
# Every benchmark figure of the Windows build under Wine, from one command, then the native
# benchmarks beside them (left out with --no-native). Builds what it needs, brings up the
# project's Wine prefix (tools/wine-env.sh; PELVORN_WINE_DIR picks it), and starts a private CUPS
# server (as root) in each script that needs a queue. Every script prints its figures; the
# "target" lines are printed again together at the end. The whole output is also kept in
# build/bench-windows.log.
#
#     bash bench/run-windows.sh [--no-native]
#
# PELVORN_BENCH_ROUNDS (default 7, at least 5 for the documented figures) sets the rounds of
# wine_first_answer.py and wine_submit.py, and of wine_validate_submit.py when above its 11;
# hello_cost.py, status_frame_cost.py and wine_ledger.py take PELVORN_HELLO_ROUNDS (5),
# PELVORN_FRAME_ROUNDS (3) and PELVORN_LEDGER_PROCESSES / PELVORN_LEDGER_REPS (5 / 7). Figures
# on a machine that runs other work at the same time are noisy: read the ratios, which are taken
# within one run.
set -euo pipefail
exec </dev/null  # Wine programs must never wait on an inherited terminal or pipe
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
native=1
[ "${1:-}" = --no-native ] && native=0
jobs=$(nproc)
log=$root/build/bench-windows.log
mkdir -p build

cmake --preset windows -DPELVORN_BENCH=ON >/dev/null
cmake --build --preset windows -j "$jobs" >/dev/null
native_programs=(submit_body_bench json_reader_bench ledger_bench probe_bench submit_bench)
if [ $native = 1 ]; then
  cmake --preset native-release >/dev/null
  cmake --build --preset native-release -j "$jobs" --target "${native_programs[@]}" >/dev/null
fi

. tools/wine-env.sh
pelvorn_wine_up
trap pelvorn_wine_down EXIT
export PELVORN_BUILD_DIR=$root/build/windows
export PYTHONPATH=$root/tests/harness

{
  echo "=== Windows build under Wine ($(/usr/lib/wine/wine64 --version)), $(date -u +%FT%TZ)"
  echo "--- first answer of a new process"
  python3 bench/wine_first_answer.py
  echo "--- submit with an empty and a full ledger"
  python3 bench/wine_submit.py
  echo "--- ledger parse, housekeeping, serialise, save; the status app's reading"
  python3 bench/wine_ledger.py
  echo "--- validate_submit of a 5 MB PNG"
  python3 bench/wine_validate_submit.py
  echo "--- hello over one connection against the bare activity write"
  python3 bench/hello_cost.py
  echo "--- peak memory of a 10,000 x 10,000 label"
  python3 bench/submit_peak_memory.py
  echo "--- the status window's frame (a prefix and an X display of its own)"
  python3 bench/status_frame_cost.py
  if [ $native = 1 ]; then
    echo "=== native benchmarks (native-release)"
    python3 bench/native_targets.py build/native-release "${native_programs[@]}"
  fi
} 2>&1 | tee "$log"

echo
echo "=== targets (also in $log)"
grep '^target ' "$log"
