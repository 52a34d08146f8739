#!/usr/bin/env python3
"""Draws the status app's window icon: a printer issuing a label, 128 x 128 RGBA, in the window's
palette. Run it to regenerate pelvorn-print-tarnlink.png beside this script."""
import os
import struct
import zlib

SIZE, SS = 128, 4  # 4 x 4 supersampling for smooth edges

CARD = (25, 36, 51)
STROKE = (48, 64, 83)
ACCENT = (86, 199, 241)
PAPER = (235, 241, 247)
MUTED = (151, 166, 184)
OK = (57, 204, 138)
DARK = (19, 27, 39)


def rounded(x, y, x0, y0, x1, y1, r):
    if not (x0 <= x <= x1 and y0 <= y <= y1):
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def shade(x, y):
    """Colour of one sample at (x, y) in icon pixels, or None where the icon is transparent."""
    c = None
    if rounded(x, y, 4, 4, 124, 124, 26):
        c = STROKE
    if rounded(x, y, 7, 7, 121, 121, 23):
        c = CARD
    # Paper tray at the back.
    if rounded(x, y, 38, 20, 90, 52, 4):
        c = MUTED
    # Printer body with its slot.
    if rounded(x, y, 22, 44, 106, 86, 10):
        c = ACCENT
    if rounded(x, y, 32, 72, 96, 78, 2):
        c = DARK
    # The label coming out of the slot, with two print lines.
    if rounded(x, y, 38, 75, 90, 110, 3):
        c = PAPER
        if rounded(x, y, 46, 86, 82, 90, 2) or rounded(x, y, 46, 96, 70, 100, 2):
            c = DARK
    # Status light.
    if (x - 92) ** 2 + (y - 56) ** 2 <= 5 ** 2:
        c = OK
    return c


def render():
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter type None
        for px in range(SIZE):
            acc = [0, 0, 0]
            n = 0
            for sy in range(SS):
                for sx in range(SS):
                    c = shade(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                    if c:
                        n += 1
                        for i in range(3):
                            acc[i] += c[i]
            if n:
                row += bytes([round(acc[i] / n) for i in range(3)] + [round(255 * n / (SS * SS))])
            else:
                row += b"\0\0\0\0"
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    ihdr = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # RGBA, 8 bits, not interlaced
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(render(), 9))
    png += chunk(b"IEND", b"")
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pelvorn-print-tarnlink.png")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
