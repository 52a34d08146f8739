#!/usr/bin/env python3
"""The native benchmarks (Google Benchmark, native-release preset), run with REPS repetitions
each; their console output is passed through, then the target figures are worked out from the
medians of the same run: request reading against simdjson, Base64, validate_submit against its
libspng floor, and the host-side submit against its floor.

    cmake --preset native-release && cmake --build build/native-release -j8
    python3 bench/native_targets.py build/native-release [PROGRAM...] </dev/null
"""
import json
import os
import subprocess
import sys
import tempfile

REPS = int(os.environ.get("PELVORN_NATIVE_REPS", "5"))
PROGRAMS = ["submit_body_bench", "json_reader_bench", "ledger_bench", "probe_bench", "submit_bench"]


def run(path):
    """Runs one benchmark program; returns {benchmark name: its median aggregate}."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([path, f"--benchmark_repetitions={REPS}",
                        "--benchmark_report_aggregates_only=true", f"--benchmark_out={out.name}",
                        "--benchmark_out_format=json"], stdin=subprocess.DEVNULL, check=True)
        report = json.load(open(out.name))
    # A benchmark timed in wall-clock time is named with "/real_time" after it.
    return {b["run_name"].removesuffix("/real_time"): b for b in report["benchmarks"]
            if b.get("aggregate_name") == "median"}


def target(number, what, figure, goal):
    print(f"target {number} | {what} (native) | {figure} | {goal}", flush=True)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/native-release"
    medians = {}
    for program in sys.argv[2:] or PROGRAMS:
        print(f"--- {program}", flush=True)
        medians.update(run(os.path.join(build, "bench", program)))

    def gbps(name):
        return medians[name]["bytes_per_second"] / 1e9

    def ratio(name, floor):
        return medians[name]["real_time"] / medians[floor]["real_time"]

    def have(*names):
        missing = [n for n in names if n not in medians]
        for n in missing:
            print(f"(no benchmark {n} in this run)")
        return not missing

    if have("BM_ReadSubmitBody", "BM_SimdjsonSubmitBody"):
        target(5, "8 MiB submit body reading, beside simdjson",
               f"{gbps('BM_ReadSubmitBody'):.1f} GB/s (simdjson "
               f"{gbps('BM_SimdjsonSubmitBody'):.1f} GB/s)", ">= 1 GB/s")
    if have("BM_DecodeBase64", "BM_DecodeBase64InPlace"):
        target(5, "strict Base64 decode (in place, as validate_submit decodes)",
               f"{gbps('BM_DecodeBase64'):.1f} GB/s ({gbps('BM_DecodeBase64InPlace'):.1f} GB/s)",
               ">= 1.5 GB/s")
    if have("BM_ValidateSubmitRealPng", "BM_SpngDecodeFloorRealPng"):
        target(4, "validate_submit, 5 MB PNG / libspng decode alone",
               f"{medians['BM_ValidateSubmitRealPng']['real_time']:.1f} / "
               f"{medians['BM_SpngDecodeFloorRealPng']['real_time']:.1f} ms = "
               f"{ratio('BM_ValidateSubmitRealPng', 'BM_SpngDecodeFloorRealPng'):.2f}x",
               "<= 1.15x")
    if have("BM_SubmitHostSide", "BM_TwoSavesAndOneDecode"):
        target(5, "host-side submit / two durable saves and one decode",
               f"{medians['BM_SubmitHostSide']['real_time']:.1f} / "
               f"{medians['BM_TwoSavesAndOneDecode']['real_time']:.1f} ms = "
               f"{ratio('BM_SubmitHostSide', 'BM_TwoSavesAndOneDecode'):.2f}x", "<= 2x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
