#!/bin/bash
# Builds the libFuzzer targets (preset fuzz) and runs each for a bounded time on a fresh working
# corpus in build/fuzz/corpus, about nproc/2 targets at a time. Fails when any target finds a
# crash, leak, timeout, out-of-memory or abort, and names the file where that input was written;
# such an input goes into fuzz/regressions/<target>/, where the native tests replay it.
#   PELVORN_FUZZ_SECONDS  time per target (default 30)
#   PELVORN_FUZZ_TARGETS  names to run (default: every fuzz/*_fuzz.cpp)
set -uo pipefail
exec </dev/null
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${PELVORN_FUZZ_SECONDS:-30}
parallel=$(( $(nproc) / 2 ))
[ "$parallel" -ge 1 ] || parallel=1

targets=${PELVORN_FUZZ_TARGETS:-$(for f in fuzz/*_fuzz.cpp; do basename "$f" .cpp; done)}
targets=$(echo $targets)
out=build/fuzz

cmake --preset fuzz >/dev/null || exit 1
# shellcheck disable=SC2086
cmake --build "$out" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target $targets || exit 1

# The outside suites, where the fuzz build found them (README, Test data).
suite_dir() { sed -n "s/^$1:[A-Z]*=//p" "$out/CMakeCache.txt"; }
json_suite=$(suite_dir PELVORN_JSON_SUITE_DIR)
png_suite=$(suite_dir PELVORN_PNG_SUITE_DIR)

rm -rf "$out/corpus" "$out/artifacts" "$out/logs"
mkdir -p "$out/corpus" "$out/artifacts" "$out/logs"
python3 fuzz/make_seeds.py "$out/corpus" "$png_suite" || exit 1
missing=0
for t in $targets; do
  corpus="$out/corpus/$t"
  mkdir -p "$corpus" "$out/artifacts/$t"
  for dir in "fuzz/seeds/$t" "fuzz/regressions/$t"; do
    [ -d "$dir" ] && cp -p "$dir"/* "$corpus"/ 2>/dev/null
  done
  for dir in $(awk -v t="$t" '$1 == t { print $2 }' fuzz/seed_dirs.txt); do
    dir=${dir/\$JSON_SUITE/$json_suite}
    dir=${dir/\$PNG_SUITE/$png_suite}
    if [ -d "$dir" ]; then
      cp -p "$dir"/* "$corpus"/ 2>/dev/null
    else
      echo "fuzz: $t: seed folder missing: $dir (see README, Test data)"
      missing=1
    fi
  done
done
[ "$missing" = 0 ] || exit 1

run_target() {
  local t=$1
  # -timeout: one input taking longer is a hang; -rss_limit_mb: a runaway allocation is a finding.
  "$out/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$t/" "$out/corpus/$t" >"$out/logs/$t.log" 2>&1
}

declare -A pid_of
status=0
running=0
report() {  # target, exit status
  local t=$1 rc=$2 found
  found=$(ls "$out/artifacts/$t" 2>/dev/null)
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/logs/$t.log" | grep -o '[0-9]*$')
  if [ "$rc" -ne 0 ] || [ -n "$found" ]; then
    status=1
    echo "fuzz: $t FAILED (exit $rc); log: $out/logs/$t.log"
    grep -E '^==[0-9]+==|SUMMARY|runtime error|ERROR: libFuzzer' "$out/logs/$t.log" | head -5
    for f in $found; do echo "fuzz: $t: input written to $out/artifacts/$t/$f"; done
  else
    echo "fuzz: $t ok (${runs:-?} runs in ${seconds} s)"
  fi
}

for t in $targets; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n -p done_pid; rc=$?
    report "${pid_of[$done_pid]}" "$rc"
    running=$((running - 1))
  fi
  run_target "$t" &
  pid_of[$!]=$t
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n -p done_pid; rc=$?
  report "${pid_of[$done_pid]}" "$rc"
  running=$((running - 1))
done
exit $status
