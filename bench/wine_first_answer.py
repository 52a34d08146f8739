#!/usr/bin/env python3
"""The first answer of a new host process under Wine, warm, against a bare console program.

Each case is a new Wine process, started, sent one frame and timed until its answer has arrived
(the process's end is not timed): the real pelvorn-print-host.exe answering `hello` (with no
ledger, and with a full 5,000-record ledger to load) and `list_printers`, and
bench/win_bare_answer.exe, which reads the frame and writes a fixed answer, alone and with each
DLL that the host imports beyond the bare program's own (objdump -p on both .exe files) loaded
first by LoadLibraryW, with each DLL that the host binds on first use instead, with user32.dll, which most of those load in turn, and with the known
folder's lookup that every start of the host makes. A private CUPS server with one cups-pdf
queue is up for every case. One untimed run of each case warms the prefix; then ROUNDS rounds run
every case in turn, and each ratio is taken against the bare program of the same round.

    PELVORN_BUILD_DIR=build/windows PYTHONPATH=tests/harness \\
        python3 bench/wine_first_answer.py </dev/null
"""
import json
import os
import re
import subprocess
import sys

import cups
import pelvorn_host as ph
import wine_bench as wb

HELLO = b'{"protocol":1,"request_id":"r-0","type":"hello"}'
LIST = b'{"protocol":1,"request_id":"r-0","type":"list_printers"}'
OBJDUMP = "x86_64-w64-mingw32-objdump"
# What every start needs: the known folder (shell32) and the memory it comes in (ole32).
EVERY_START = ["shell32.dll", "ole32.dll"]
# What the host binds on first use through its Windows-call table, no longer imported: shown for
# what a start would pay for each of them.
ON_FIRST_USE = ["winspool.drv", "gdi32.dll", "bcrypt.dll"]


def imports(exe):
    """The DLLs that exe imports, lower case, as objdump -p lists them."""
    out = subprocess.run([OBJDUMP, "-p", exe], stdin=subprocess.DEVNULL, capture_output=True,
                         text=True, check=True).stdout
    return sorted({m.lower() for m in re.findall(r"DLL Name: (\S+)", out)})


def main():
    host_dlls = imports(ph.host_exe())
    bare_dlls = imports(wb.bench_exe("win_bare_answer"))
    extra = [d for d in host_dlls if d not in bare_dlls]
    print(f"pelvorn-print-host.exe imports: {', '.join(host_dlls)}")
    print(f"win_bare_answer.exe imports: {', '.join(bare_dlls)}")

    with cups.CupsServer() as server:
        server.set_default(server.add_queue("PelvornFirst"))
        env = server.env()
        ph.clean_state_dir()
        full = wb.full_ledger_bytes(5000)

        def host(body, ledger):
            def run():
                wb.set_ledger(ledger)
                took, answer = wb.first_answer_ms(ph.host_exe(), (), body, env)
                if json.loads(answer).get("ok") is not True:
                    raise AssertionError(f"host answered {answer[:200]!r}")
                return took
            return run

        def bare(*dlls):
            return lambda: wb.first_answer_ms(wb.bench_exe("win_bare_answer"), dlls, HELLO, env)[0]

        cases = {"bare console program": bare(),
                 "host, hello, no ledger": host(HELLO, None),
                 "host, hello, 5,000-record ledger": host(HELLO, full),
                 "host, list_printers, no ledger": host(LIST, None)}
        for dll in extra:
            cases[f"bare + {dll}"] = bare(dll)
        for dll in ON_FIRST_USE:
            cases[f"bare + {dll} (bound on first use)"] = bare(dll)
        cases["bare + " + " + ".join(EVERY_START)] = bare(*EVERY_START)
        cases["bare + every DLL the host adds"] = bare(*extra)
        # Not imported by the host, but by every DLL above except advapi32 and bcrypt.
        cases["bare + user32.dll"] = bare("user32.dll")
        # The host's own first step: the known folder asked for, shell32 and ole32 loaded for it.
        cases["bare + the known-folder lookup"] = bare("known-folder")

        # Warm-up, not counted: the first start of each case after the build may find less of
        # it in the page cache.
        first = {name: run() for name, run in cases.items()}
        print("warm-up run: " + ", ".join(f"{n} {t:.0f}" for n, t in first.items()), flush=True)
        times = {name: [] for name in cases}
        for r in range(wb.ROUNDS):
            for name, run in cases.items():
                times[name].append(run())
            print(f"round {r + 1}: " + ", ".join(f"{n} {t[-1]:.0f}" for n, t in times.items()),
                  flush=True)
    ph.clean_state_dir()

    bare_ms = times["bare console program"]
    print(f"\nfirst answer of a new process, warm, medians of {wb.ROUNDS} rounds "
          "(ratio: median of each round's ratio to that round's bare program):")
    for name, t in times.items():
        ratios = [a / b for a, b in zip(t, bare_ms)]
        added = [a - b for a, b in zip(t, bare_ms)]
        print(f"  {name:50s} {wb.ms(t):28s} {wb.median(ratios):.2f}x, "
              f"+{wb.median(added):.1f} ms over bare")
    hello = [a / b for a, b in zip(times["host, hello, no ledger"], bare_ms)]
    wb.target(3, "first hello answer of a new host / bare console program",
              f"{wb.median(times['host, hello, no ledger']):.0f} ms / {wb.median(bare_ms):.0f} ms"
              f" = {wb.median(hello):.2f}x", "<= 1.5x")
    wb.target(3, "first list_printers answer of a new host",
              f"{wb.median(times['host, list_printers, no ledger']):.0f} ms", "not slower")
    return 0


if __name__ == "__main__":
    sys.exit(main())
