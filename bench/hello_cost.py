#!/usr/bin/env python3
"""The host's cost per message over one connection against the bare cost of the durable write
that every accepted message makes.

One running pelvorn-print-host.exe under Wine answers `hello` COUNT times: first one message at a
time (send, wait for the answer), then all of them written at once while the answers are read
(pipelined: the host's own cost, without this script's turn-around). Then
bench/activity_write_bench.exe replaces tarnlink-status.json COUNT times in the same state folder
with the host's own write_activity_file, before and after each round of the host. Every round's
figures are printed, then the medians of the rounds and of their ratios.

    cmake --preset windows -DPELVORN_BENCH=ON && cmake --build build/windows -j4
    export PELVORN_WINE_DIR=$PWD/build/wine
    PELVORN_BUILD_DIR=build/windows PYTHONPATH=tests/harness python3 bench/hello_cost.py </dev/null
"""
import json
import os
import statistics
import sys
import threading
import time

import pelvorn_host as ph
import wine_bench as wb

COUNT = int(os.environ.get("PELVORN_HELLO_COUNT", "1000"))
ROUNDS = int(os.environ.get("PELVORN_HELLO_ROUNDS", "5"))


def hello(i):
    return json.dumps({"protocol": 1, "request_id": f"r-{i}", "type": "hello"}).encode()


def check(body, i):
    answer = json.loads(body)
    if answer.get("request_id") != f"r-{i}" or answer.get("ok") is not True:
        raise AssertionError(f"unexpected answer {body[:200]!r}")


def host_round():
    """Microseconds per message: (one at a time, pipelined), over one host process."""
    with ph.Host() as host:
        host.send(hello(0))  # start-up (lock, ledger load) is not a message's cost
        check(host.receive(), 0)

        start = time.perf_counter()
        for i in range(1, COUNT + 1):
            host.send(hello(i))
            check(host.receive(), i)
        one_at_a_time = (time.perf_counter() - start) / COUNT * 1e6

        frames = b"".join(ph.frame(hello(i)) for i in range(COUNT + 1, 2 * COUNT + 1))
        start = time.perf_counter()
        writer = threading.Thread(target=host.write, args=(frames,))
        writer.start()
        for i in range(COUNT + 1, 2 * COUNT + 1):
            check(host.receive(), i)
        pipelined = (time.perf_counter() - start) / COUNT * 1e6
        writer.join()
        if host.finish() != 0:
            raise AssertionError("host failed: %r" % host.stderr_bytes())
    return one_at_a_time, pipelined


def bare_round():
    """Microseconds per write_activity_file, timed inside the Windows program."""
    return wb.run_windows_bench("activity_write_bench", COUNT)[0]["per_write_us"]


def main():
    ph.clean_state_dir()
    ratios_one, ratios_piped, figures = [], [], []
    bare_after = bare_round()
    for _ in range(ROUNDS):
        # The machine's load drifts: each round's host figures are set against the bare writes
        # measured right before and right after them.
        bare_before = bare_after
        one, piped = host_round()
        bare_after = bare_round()
        bare = (bare_before + bare_after) / 2
        ratios_one.append(one / bare)
        ratios_piped.append(piped / bare)
        figures.append((one, piped, bare))
        print(f"round: hello one at a time {one:.1f} us ({one / bare:.2f}x), pipelined "
              f"{piped:.1f} us ({piped / bare:.2f}x), bare activity write {bare_before:.1f} / "
              f"{bare_after:.1f} us", flush=True)
    one, piped, bare = (statistics.median(f[k] for f in figures) for k in range(3))
    print(f"median of {ROUNDS} rounds of {COUNT} messages: one at a time {one:.1f} us, "
          f"ratio {statistics.median(ratios_one):.2f}x; pipelined {piped:.1f} us, ratio "
          f"{statistics.median(ratios_piped):.2f}x; bare activity write {bare:.1f} us")
    wb.target(5, "hello over one connection / bare activity write",
              f"{statistics.median(ratios_one):.2f}x one at a time, "
              f"{statistics.median(ratios_piped):.2f}x pipelined", "<= 1.5x")
    ph.clean_state_dir()
    return 0


if __name__ == "__main__":
    sys.exit(main())
