#!/usr/bin/env python3
"""What a frame of the status window costs under Wine, with no ledger, with a full list of eight
Latin jobs, and with a ledger of 5,000 jobs whose texts are in many scripts.

bench/status_frame_bench.exe draws the real window content on a window of its own on a private
Xvfb display, in a Wine prefix of its own (the first windowing program of a prefix makes its
desktop, which must belong to that display): FRAMES frames that only draw, then FRAMES / 10
frames whose refresh is due (each probes the state folder, the registry and the spooler first).
Each kind of ledger runs ROUNDS times; the medians of the rounds are printed.

    cmake --preset windows -DPELVORN_BENCH=ON && cmake --build build/windows -j4
    PELVORN_BUILD_DIR=build/windows /usr/bin/python3 bench/status_frame_cost.py </dev/null
"""
import json
import os
import random
import statistics
import subprocess
import sys

_tests = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests")
sys.path[:0] = [os.path.join(_tests, "wine"), os.path.join(_tests, "harness")]
import test_status_window as sw  # noqa: E402  (the window test's display and prefix set-up)

FRAMES = int(os.environ.get("PELVORN_FRAME_COUNT", "300"))
ROUNDS = int(os.environ.get("PELVORN_FRAME_ROUNDS", "3"))
BENCH_EXE = os.path.join(os.path.abspath(sw.BUILD_DIR), "bench", "status_frame_bench.exe")

# Letters of many scripts, from which the many-script texts are drawn.
SCRIPTS = [
    "éèçàșțăîâłźżœøå", "αβγδεζηθικλμνξοπρστυφχψωΩΔΣ", "абвгдежзийклмнопрстуфхцчшщыэюяЖЯ",
    "աբգդեզէըթժ", "אבגדהוזחטיכלמנסעפצקרשת", "ابتثجحخدذرزسشصضطظعغفقكلمنهوي",
    "अआइईउऊएऐओऔकखगघचछजझटठडढणतथदधनपफबभमयरलवशसह", "กขคงจฉชซญดตถทธนบปผพฟภมยรลวศสหอฮ",
    "აბგდევზთიკლმნოპჟრსტუფქღყშჩცძწჭხჯჰ", "가나다라마바사아자차카타파하한국어인쇄",
    "あいうえおかきくけこさしすせそたちつてと", "アイウエオカキクケコサシスセソタチツテト",
]


def cjk(rng, n):
    return "".join(chr(rng.randrange(0x4E00, 0x9FA6)) for _ in range(n))


def word(rng):
    if rng.random() < 0.3:
        return cjk(rng, rng.randint(1, 3))
    letters = rng.choice(SCRIPTS)
    return "".join(rng.choice(letters) for _ in range(rng.randint(2, 6)))


def many_script_jobs(count):
    rng = random.Random(15)
    printers = [f"{word(rng)}-{word(rng)}" for _ in range(20)]
    jobs = {}
    for i in range(count):
        intent = f"{word(rng)}-{word(rng)}-{i:04}"
        state = rng.choice(["SUBMITTED", "COMPLETED", "FAILED", "UNKNOWN", word(rng)])
        error = word(rng).upper() if state in ("FAILED", "UNKNOWN") else ""
        jobs[intent] = sw.job(intent, state, rng.choice(printers), str(i) if i % 2 else "",
                              i * 1000, error)
    return jobs


LEDGERS = [
    ("no ledger", None),
    ("8 Latin jobs", {f"label-{i:04}": sw.job(f"label-{i:04}", "SUBMITTED", "Label-Printer",
                                               str(i), i * 60_000) for i in range(8)}),
    ("5,000 jobs, many scripts", many_script_jobs(5000)),
]


def run(env):
    out = subprocess.run([env["WINE"], BENCH_EXE, str(FRAMES)], env=env, stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=900)
    if out.returncode != 0:
        raise AssertionError(f"status_frame_bench failed: {out.stderr[-2000:]!r}")
    return json.loads(out.stdout.decode().strip().splitlines()[-1])


def main():
    if not os.path.exists(BENCH_EXE):
        print(f"{BENCH_EXE} is missing: configure the windows build with -DPELVORN_BENCH=ON")
        return 1
    xvfb = sw.Xvfb()
    wine_dir = os.path.abspath(os.path.join(sw.BUILD_DIR, "status-frame-bench-wine"))
    try:
        env, state_dir = sw.gui_prefix(wine_dir, xvfb.display)
        for name, jobs in LEDGERS:
            ledger = os.path.join(state_dir, "ledger.json")
            if jobs is None:
                if os.path.exists(ledger):
                    os.remove(ledger)
            else:
                sw.write_ledger(state_dir, jobs)
            rounds = [run(env) for _ in range(ROUNDS)]
            keys = [k for k in rounds[0] if isinstance(rounds[0][k], dict)]
            line = [f"{name}: start-up {statistics.median(r['create_ms'] for r in rounds):.1f} ms"]
            for k in keys:
                for figure in ("median_ms", "p90_ms"):
                    v = statistics.median(r[k][figure] for r in rounds)
                    line.append(f"{k} {figure[:-3]} {v:.2f} ms")
            print("; ".join(line), flush=True)
            for r in rounds:
                print("  round:", json.dumps(r), flush=True)
    finally:
        sw.ph.wine_prefix_down(wine_dir)
        xvfb.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
