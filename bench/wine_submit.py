#!/usr/bin/env python3
"""A submit's time from request to response through the real pelvorn-print-host.exe under Wine,
with an empty ledger and with a full 5,000-record ledger, against the bare cost of the submit's
two whole-ledger saves.

Each round starts a new host per case; the host answers one `hello` first (start-up and the
ledger's loading are not timed), then two submits of an 812 x 406 label, each timed from the
request's write to the response's arrival. The cases: a cups-pdf queue of a private CUPS server
(printed through GDI), and a queue that does not exist (CreateDCW fails after the first save, so
what is left is the host's own work: validation, both saves, the answer), each with no ledger
and with the full ledger (the host's own text, current records, restored before every start).
bench/win_ledger_write.exe, in the same round, replaces ledger.json of that ledger's size twice
with the host's own atomic write, flush included: the bare cost of the two saves. Target ratio
per round: full-ledger submit / (empty-ledger submit + the two bare writes).

    PELVORN_BUILD_DIR=build/windows PYTHONPATH=tests/harness \\
        python3 bench/wine_submit.py </dev/null
"""
import json
import sys
import time
import uuid

import cups
import labels
import pelvorn_host as ph
import wine_bench as wb
from queue_case import submit

W, H = 812, 406
BARE_PAIRS = 3  # per round; the round's figure is their median
NO_QUEUE = "NoSuchQueue"


def host_round(queue, ledger, env):
    """Milliseconds of the first and the second submit of one new host process."""
    wb.set_ledger(ledger)
    png = labels.label_png(W, H)
    took = []
    with ph.Host(env=env) as host:
        host.send(b'{"protocol":1,"request_id":"r-0","type":"hello"}')
        host.receive()
        for i in (1, 2):
            body = json.dumps(submit(f"s-{i}", f"bench-{uuid.uuid4()}", png, W, H,
                                     queue)).encode()
            start = time.perf_counter()
            host.send(body)
            answer = json.loads(host.receive(timeout=180))
            took.append((time.perf_counter() - start) * 1e3)
            printed = answer.get("ok") is True and answer["result"]["state"] == "SUBMITTED"
            if printed != (queue != NO_QUEUE):
                raise AssertionError(f"unexpected answer {answer!r}")
        if host.finish() != 0:
            raise AssertionError(f"host failed: {host.stderr_bytes()!r}")
    return took


def main():
    with cups.CupsServer() as server:
        queue = server.add_queue("PelvornBench")
        env = server.env()
        ph.clean_state_dir()
        full = wb.full_ledger_bytes(5000)
        cases = {"printed, empty ledger": (queue, None),
                 "printed, 5,000-record ledger": (queue, full),
                 "no such queue, empty ledger": (NO_QUEUE, None),
                 "no such queue, 5,000-record ledger": (NO_QUEUE, full)}
        for q, ledger in cases.values():
            host_round(q, ledger, env)  # warm-up, not counted
        server.wait_until_idle(queue)
        first = {name: [] for name in cases}
        second = {name: [] for name in cases}
        bare = []
        for r in range(wb.ROUNDS):
            out = wb.run_windows_bench("win_ledger_write", 5000, BARE_PAIRS)[0]
            bare.append(wb.median(out["pair_ms"]))
            for name, (q, ledger) in cases.items():
                a, b = host_round(q, ledger, env)
                first[name].append(a)
                second[name].append(b)
                server.wait_until_idle(queue)  # cups-pdf's work stays out of the next case
            print(f"round {r + 1}: bare two writes {bare[-1]:.1f}, " +
                  ", ".join(f"{n} {first[n][-1]:.1f} / {second[n][-1]:.1f}" for n in cases),
                  flush=True)
        size = out["file_bytes"]
    ph.clean_state_dir()

    print(f"\nsubmit of an {W} x {H} label, request to response, medians of {wb.ROUNDS} rounds "
          "(first / second submit of the process):")
    for name in cases:
        print(f"  {name:36s} {wb.ms(first[name]):26s} / {wb.ms(second[name])}")
    print(f"  bare: two atomic writes of {size:,} bytes, flushed: {wb.ms(bare)}")
    for label, times in (("first", first), ("second", second)):
        for kind in ("printed", "no such queue"):
            full_ms = times[f"{kind}, 5,000-record ledger"]
            empty_ms = times[f"{kind}, empty ledger"]
            ratios = [f / (e + b) for f, e, b in zip(full_ms, empty_ms, bare)]
            line = (f"{wb.median(full_ms):.1f} / ({wb.median(empty_ms):.1f} + "
                    f"{wb.median(bare):.1f}) ms = {wb.median(ratios):.2f}x")
            if label == "first" and kind == "printed":
                wb.target(1, "submit, full ledger / (empty ledger + two bare writes)", line,
                          "<= 1.2x")
            else:
                print(f"  {label} submit, {kind}: full / (empty + bare) {line}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
