"""PNG label files for the end-to-end tests, made with the standard library alone."""
import struct
import zlib


def png_file(width, height, rows):
    """An 8-bit RGB PNG of the given rows (each width * 3 bytes, top row first)."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def label_rows(width, height):
    """A frame, a checkerboard and bars: every misplaced or scaled pixel shows."""
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            if x < 8 or y < 8 or x >= width - 8 or y >= height - 8:
                dark = True
            elif x < width // 2:
                dark = ((x // 25) + (y // 25)) % 2 == 0
            else:
                dark = (x // 8) % 2 == 0
            row += b"\x00\x00\x00" if dark else b"\xff\xff\xff"
        rows.append(bytes(row))
    return rows


def label_png(width=812, height=406):
    """The standard test label: 4 x 2 inches at 203 dpi by default."""
    return png_file(width, height, label_rows(width, height))
