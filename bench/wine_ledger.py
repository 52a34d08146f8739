#!/usr/bin/env python3
"""The ledger's costs inside the real Windows build under Wine: bench/win_ledger_ops.exe times
parse_host_ledger, tidy_ledger, serialize_ledger and save_ledger (flush left out) at 5,000 and
7,000 records, and the status app's read_recent_jobs of a 5,000-record ledger.json. It runs in
PROCESSES new processes of REPS runs each; every figure below is the median over the processes of
that process's figure (see the program's comment: first run, median of runs on fresh data, median
of runs that reuse the freed memory).

    PELVORN_BUILD_DIR=build/windows PYTHONPATH=tests/harness \\
        python3 bench/wine_ledger.py </dev/null
"""
import os
import sys

import wine_bench as wb

PROCESSES = int(os.environ.get("PELVORN_LEDGER_PROCESSES", "5"))
REPS = int(os.environ.get("PELVORN_LEDGER_REPS", "7"))
GOALS = {"parse_host_ledger": 5, "tidy_ledger": 5, "save_ledger_without_flush": 5,
         "save_ledger_without_flush_tmpfs": 5, "read_recent_jobs": 20}


def main():
    runs = [wb.run_windows_bench("win_ledger_ops", REPS) for _ in range(PROCESSES)]
    print(f"in-process figures under Wine, medians over {PROCESSES} processes of {REPS} runs each:")
    print(f"  {'operation':32s} {'records':>7s} {'first run':>10s} {'fresh data':>11s} "
          f"{'warm reuse':>11s}")
    for i, line in enumerate(runs[0]):
        op, jobs = line["op"], line["jobs"]
        column = {k: [r[i][k] for r in runs] for k in ("first_ms", "fresh_ms", "warm_ms")}
        warm = "-" if None in column["warm_ms"] else f"{wb.median(column['warm_ms']):.2f} ms"
        fresh = wb.median(column["fresh_ms"])
        print(f"  {op:32s} {jobs:7d} {wb.median(column['first_ms']):7.2f} ms "
              f"{fresh:8.2f} ms {warm:>11s}", flush=True)
        if op in GOALS:
            wb.target(2, f"{op}, {jobs:,} records (fresh data; first run "
                         f"{wb.median(column['first_ms']):.1f} ms)", f"{fresh:.1f} ms",
                      f"< {GOALS[op]} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
