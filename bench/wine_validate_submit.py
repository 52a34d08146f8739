#!/usr/bin/env python3
"""validate_submit under Wine of an 8 MiB body holding a real PNG of about 5 MB, against its floor:
libspng decoding the same PNG bytes alone with the settings of the host's check. Both are timed
in turn inside one process of bench/win_validate_submit.exe (ROUNDS runs each); the ratio is the
median of each round's ratio, so that the machine's drifting load meets both sides alike.

    PELVORN_BUILD_DIR=build/windows PYTHONPATH=tests/harness \\
        python3 bench/wine_validate_submit.py </dev/null
"""
import sys

import wine_bench as wb

ROUNDS = max(wb.ROUNDS, 11)


def main():
    out = wb.run_windows_bench("win_validate_submit", ROUNDS)[0]
    floor, validate = out["floor_spng_decode_ms"], out["validate_submit_ms"]
    print(f"{out['body_bytes']:,}-byte submit body, PNG {out['width']} x {out['height']}, "
          f"{out['png_bytes']:,} bytes; medians of {ROUNDS} runs:")
    print(f"  floor: libspng decode alone (RGBA8, tRNS, row by row) {wb.ms(floor)}")
    print(f"  validate_submit                                     {wb.ms(validate)}")
    print(f"  of which the strict Base64 decode, timed alone       "
          f"{wb.ms(out['decode_base64_ms'])}")
    print(f"  reading the body + validate_submit                   "
          f"{wb.ms(out['read_and_validate_ms'])}")
    ratio = wb.median([v / f for v, f in zip(validate, floor)])
    wb.target(4, "validate_submit, 8 MiB body with a 5 MB PNG / libspng decode alone",
              f"{wb.median(validate):.1f} / {wb.median(floor):.1f} ms = {ratio:.2f}x", "<= 1.15x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
