#!/usr/bin/env python3
"""Writes the generated seeds of the fuzz targets: messages, frames and submit payloads around
small labels (our own and, when its folder is given, the PNG suite's), so that the fuzzers start
from inputs that reach deep into the checks.

usage: make_seeds.py CORPUS_ROOT [PNG_FOLDER]   (one sub-folder per target is filled)
"""
import base64
import hashlib
import json
import os
import struct
import sys
import zlib

# PNG files above this size make slow seeds and add little over the smaller ones.
MAX_SEED_PNG_BYTES = 4096


def png_file(width, height, gray=0x80):
    """A small grayscale PNG of our own."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\x00" + bytes([gray]) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def png_size(data):
    if len(data) >= 24 and data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR":
        return struct.unpack(">II", data[16:24])
    return None


def submit_payload(png, width, height, **extra):
    payload = {"intent_id": "intent-1", "printer": "Label Printer", "title": "Label",
               "copies": 1, "dpi": 203,
               "payload": {"format": "png", "base64": base64.b64encode(png).decode(),
                           "width_px": width, "height_px": height}}
    payload.update(extra)
    return payload


def request(kind, payload=None, request_id="r-1"):
    message = {"protocol": 1, "request_id": request_id, "type": kind}
    if payload is not None:
        message["payload"] = payload
    return message


def frame(body):
    return struct.pack("<I", len(body)) + body


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode()


def write(root, target, content):
    folder = os.path.join(root, target)
    os.makedirs(folder, exist_ok=True)
    name = "gen-" + hashlib.sha1(content).hexdigest()[:16]
    with open(os.path.join(folder, name), "wb") as f:
        f.write(content)


def labels(png_folder):
    yield png_file(16, 16), 16, 16
    yield png_file(40, 20), 40, 20
    if not png_folder:
        return
    if not os.path.isdir(png_folder):
        sys.exit(f"make_seeds: seed folder missing: {png_folder} (see README, Test data)")
    for name in sorted(os.listdir(png_folder)):
        path = os.path.join(png_folder, name)
        if not name.endswith(".png") or os.path.getsize(path) > MAX_SEED_PNG_BYTES:
            continue
        with open(path, "rb") as f:
            data = f.read()
        size = png_size(data)
        if size:
            yield data, size[0], size[1]


def main():
    root = sys.argv[1]
    png_folder = sys.argv[2] if len(sys.argv) > 2 else None
    small = png_file(16, 16)
    messages = [request("hello"), request("list_printers"),
                request("get_job", {"intent_id": "intent-1"}),
                request("submit", submit_payload(small, 16, 16)),
                [1, "r-2", "hello"], [1, "r-3", "get_job", {"intent_id": "a:b"}]]
    for m in messages:
        write(root, "protocol_fuzz", compact(m))
    # Framing input: how the input ends and what goes wrong with which write, the chunk seed,
    # then frames.
    stream = b"".join(frame(compact(m)) for m in messages)
    for ending in range(4):
        write(root, "framing_fuzz", bytes([ending, 7 * ending + 1]) + stream)
    no_stdout, write_fails, handle_lost, no_progress = 0x08, 0x10, 0x20, 0x30
    for control in (no_stdout, write_fails | 0x40, handle_lost, no_progress | 0x80):
        write(root, "framing_fuzz", bytes([control, 3]) + stream)
    write(root, "framing_fuzz", b"\x00\x05" + frame(b"abc") + b"\x02\x00")
    for png, width, height in labels(png_folder):
        write(root, "submit_fuzz", compact(submit_payload(png, width, height)))
    write(root, "submit_fuzz", compact([
        "intent-2", "Étiquette 標籤", "Title", 2, "4x6", 300,
        ["png", base64.b64encode(small).decode(), 16, 16]]))
    write(root, "submit_fuzz", compact(submit_payload(small, 16, 16, media=None, copies=10)))


if __name__ == "__main__":
    main()
