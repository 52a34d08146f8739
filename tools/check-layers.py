#!/usr/bin/env python3
"""Proves that the layers of src/ point one way: every unit (a .h and its .cpp) has its place in
the list below, lowest first, and a file includes only units that lie below its own, so no lower
unit reaches a higher one and there is no cycle. A new unit must be given its place here.

Prints one line per wrong include or unplaced file and exits 1 when there is any.
"""
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# Lowest first. A line may name several units of one layer: they may not include each other.
LAYERS = """
win32/allocator
win32/win_api win32/lazy_binding
win32/unique_handle
win32/spooler
common/result request_limits common/state_layout bin/theme_colors bin/settings
common/utf
common/os_error common/time_stamp common/known_folder common/win_path common/png
common/io_error common/json_reader
common/byte_stream
common/json_value common/json_struct
common/json_writer common/state_records
common/state_folder common/print_spooler
win32/windows_state_folder win32/windows_spooler win32/win_api_windows win32/win_api_native
host_error base64 sha256
identifiers framing state_files
protocol ledger
ledger_load printers submit_validation
label_printing host_state
job_status submit
dispatch
host
main
bin/unicode_lower bin/history
bin/probe
bin/texts bin/status_app bin/gui_handles
bin/theme bin/gl_context bin/text_selection bin/window_icon
bin/window bin/imgui_session bin/main_window
bin/frame
bin/event_loop
bin/pelvorn-print-tarnlink
"""

# Implementation files that carry another unit's name: they belong to that unit.
MEMBERS = {"sha256_openssl": "sha256", "win32/sha256_bcrypt": "sha256"}


def unit_of(relative):
    """src/common/json_reader.cpp -> common/json_reader"""
    stem = str(Path(relative).with_suffix(""))
    stem = stem[len("src/"):] if stem.startswith("src/") else stem
    return MEMBERS.get(stem, stem)


def main():
    rank = {}
    for level, line in enumerate(l for l in LAYERS.split("\n") if l.strip()):
        for unit in line.split():
            rank[unit] = level
    files = subprocess.run(["git", "ls-files", "src/*.h", "src/*.cpp"], cwd=ROOT,
                           capture_output=True, text=True, check=True).stdout.split()
    problems = []
    for f in files:
        unit = unit_of(f)
        if unit not in rank:
            problems.append(f"{f}: its unit {unit} has no place in tools/check-layers.py")
            continue
        text = (ROOT / f).read_text(errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
            if not m:
                continue
            target = m.group(1)
            path = ROOT / "src" / target
            if not path.exists():
                continue  # generated or outside src/ (a library, a fetched source)
            included = unit_of("src/" + target)
            if included == unit:
                continue
            if included not in rank:
                problems.append(f"{f}:{number}: includes {target}, whose unit has no place")
            elif rank[included] >= rank[unit]:
                where = "the same layer" if rank[included] == rank[unit] else "a higher layer"
                problems.append(f"{f}:{number}: {unit} includes {target}, which lies in {where}")
    for p in problems:
        print(f"layers: {p}")
    if not problems:
        print(f"layers: ok ({len(files)} files, every include points down)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
