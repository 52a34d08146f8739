"""What the Wine benchmark drivers share: running the bench's Windows programs, the full ledger in
the host's state folder, timing one new host process to its first answer, medians, and the
summary lines that bench/run-windows.sh collects at the end ("target N | what | figure | goal").

The drivers in bench/ import it from their own folder; tests/harness must be on PYTHONPATH.
"""
import json
import os
import statistics
import subprocess
import tempfile
import time

import pelvorn_host as ph

ROUNDS = int(os.environ.get("PELVORN_BENCH_ROUNDS", "7"))


def bench_exe(name):
    return os.path.join(ph.BUILD_DIR, "bench", name + ".exe")


def run_windows_bench(name, *args, env=None):
    """Runs bench/<name>.exe under Wine; returns the JSON objects of its output lines."""
    wine = ph.wine_env()
    with tempfile.TemporaryFile() as err:
        out = subprocess.run([wine["WINE"], bench_exe(name), *map(str, args)],
                             env={**wine, **(env or {})}, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=err, timeout=900)
        if out.returncode != 0:
            err.seek(0)
            raise AssertionError(f"{name} failed ({out.returncode}): stderr {err.read()!r}, "
                                 f"stdout {out.stdout[:500]!r}")
    return [json.loads(line) for line in out.stdout.splitlines() if line.strip()]


def full_ledger_bytes(jobs=5000):
    """The host's own text of a full ledger of current records, made by win_ledger_write.exe in
    the state folder (which it leaves there)."""
    run_windows_bench("win_ledger_write", jobs, 0)
    with open(ledger_path(), "rb") as f:
        return f.read()


def ledger_path():
    return os.path.join(ph.state_dir(), "ledger.json")


def set_ledger(text):
    """The state folder with this ledger.json, or with none when text is None."""
    os.makedirs(ph.state_dir(), exist_ok=True)
    if text is None:
        if os.path.exists(ledger_path()):
            os.remove(ledger_path())
    else:
        with open(ledger_path(), "wb") as f:
            f.write(text)


def first_answer_ms(exe, args=(), body=b'{"protocol":1,"request_id":"r-0","type":"hello"}',
                    env=None):
    """A new Wine process of exe: started, sent one frame, timed until its answer has arrived.
    Returns (milliseconds, answer body)."""
    start = time.perf_counter()
    with ph.Host(exe, args, env) as host:
        host.send(body)
        answer = host.receive()
        took = (time.perf_counter() - start) * 1e3
        status = host.finish()
        if status != 0:
            raise AssertionError(f"{exe} ended with {status}: {host.stderr_bytes()!r}")
    return took, answer


def median(values):
    return statistics.median(values)


def ms(values):
    """"12.3 ms (10.1-15.0)": the median and the spread of a list of milliseconds."""
    return f"{median(values):.1f} ms ({min(values):.1f}-{max(values):.1f})"


def target(number, what, figure, goal):
    """One summary line, printed at once and collected by bench/run-windows.sh."""
    print(f"target {number} | {what} | {figure} | {goal}", flush=True)
