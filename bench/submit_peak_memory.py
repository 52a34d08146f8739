#!/usr/bin/env python3
"""Peak memory of the real pelvorn-print-host.exe under Wine for one submit of a 10,000 x 10,000
label (/usr/bin/time -v on the Wine process), once on a queue that does not exist (the host's own
buffers: decodes and pixel buffer, no GDI) and once on a cups-pdf queue of a private CUPS server
(with Wine's GDI recording the page). Then the same print with two copies once more, without
/usr/bin/time, sampling the process's resident size every 20 ms: the rises and falls show what
is held while each page is drawn.

    PELVORN_BUILD_DIR=build/windows PYTHONPATH=tests/harness \\
        python3 bench/submit_peak_memory.py
"""
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import cups
import pelvorn_host as ph
import wine_bench as wb
from queue_case import submit

W = H = 10_000


def big_label():
    """White with a black frame and bands: a few hundred KB as PNG."""
    frame_row = b"\x00" * (3 * W)
    plain_row = b"\x00" * 60 + b"\xff" * (3 * (W - 40)) + b"\x00" * 60
    z = zlib.compressobj(9)
    parts = [z.compress(b"\x00" + (frame_row if y < 20 or y >= H - 20 or 2000 <= y < 2100
                                   else plain_row)) for y in range(H)]
    parts.append(z.flush())

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", b"".join(parts)) + chunk(b"IEND", b""))


def measure(printer, env, png):
    body = json.dumps(submit("m", f"mem-{printer}", png, W, H, printer, dpi=1200)).encode()
    ph.clean_state_dir()
    with tempfile.TemporaryFile() as i, tempfile.TemporaryFile() as o, \
            tempfile.TemporaryFile() as e:
        i.write(ph.frame(body))
        i.seek(0)
        subprocess.run(["/usr/bin/time", "-v", env["WINE"], ph.host_exe()], stdin=i, stdout=o,
                       stderr=e, env=env, timeout=900)
        o.seek(0)
        e.seek(0)
        answer = ph.unframe(o.read())[0]
        rss = int(re.search(rb"Maximum resident set size \(kbytes\): (\d+)", e.read()).group(1))
    return len(body), rss, answer


def rss_turns(printer, env, png, copies):
    """The resident size (MB) at each turn from rising to falling and back, sampled every 20 ms."""
    body = json.dumps(submit("t", f"turns-{printer}-{copies}", png, W, H, printer, dpi=1200,
                             copies=copies)).encode()
    ph.clean_state_dir()
    samples = []
    with tempfile.TemporaryFile() as i, tempfile.TemporaryFile() as o, \
            tempfile.TemporaryFile() as e:
        i.write(ph.frame(body))
        i.seek(0)
        proc = subprocess.Popen([env["WINE"], ph.host_exe()], stdin=i, stdout=o, stderr=e, env=env)
        while proc.poll() is None:
            try:
                with open(f"/proc/{proc.pid}/status") as f:
                    kb = next(int(line.split()[1]) for line in f if line.startswith("VmRSS"))
                samples.append(kb // 1024)
            except (FileNotFoundError, StopIteration, ProcessLookupError):
                pass
            time.sleep(0.02)
    # Turning points: each peak and each trough, ignoring wiggles under 50 MiB.
    turns, rising = samples[:1], True
    for mb in samples[1:]:
        if (mb >= turns[-1]) == rising:
            turns[-1] = mb
        elif abs(mb - turns[-1]) >= 50:
            turns.append(mb)
            rising = not rising
    return turns


def main():
    png = big_label()
    with cups.CupsServer() as server:
        queue = server.add_queue("PelvornMemory")
        env = ph.wine_env()
        env.update(server.env())
        for printer in ("NoSuchQueue", queue):
            size, rss, answer = measure(printer, env, png)
            limit = 1.15 * W * H * 4 + 3 * size
            print(f"{printer}: message {size} bytes, peak {rss * 1024 / 1e6:.1f} MB, "
                  f"target {limit / 1e6:.1f} MB, answer {answer[:160]!r}")
            where = ("a queue that does not exist" if printer == "NoSuchQueue"
                     else "printed on a cups-pdf queue (Wine's GDI copies the page)")
            wb.target(5, f"peak memory, 10,000 x 10,000 label, {where}",
                      f"{rss * 1024 / 1e6:.1f} MB", f"<= {limit / 1e6:.1f} MB")
        turns = rss_turns(queue, env, png, copies=2)
        print(f"{queue}, 2 copies: resident size at its turns (MiB, sampled): {turns}")
    ph.clean_state_dir()
    return 0


if __name__ == "__main__":
    sys.exit(main())
