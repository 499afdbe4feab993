#!/usr/bin/env python3
"""Draws docs/curve.png: the console's brightening curve as swatches.

For each of the 32 levels of a 5-bit channel, the upper strip shows the grey
8-bit values that reach that level, side by side, and the lower block the
grey the console shows for it. Standard library only.
"""
import struct
import zlib
from pathlib import Path


def isqrt(n):
    s = 0
    for bit in range(15, -1, -1):
        t = s | (1 << bit)
        if t * t <= n:
            s = t
    return s


def brighten(v):
    return (v + isqrt(256 * v)) >> 4


def write_png(path, width, height, rows):
    raw = b"".join(b"\0" + bytes(row) for row in rows)

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    Path(path).write_bytes(data)


def main():
    swatch, gap, strip, block = 24, 4, 16, 24
    width = 32 * (swatch + gap) + gap
    height = gap + strip + 2 + block + gap
    background = (32, 32, 32)
    rows = [[c for _ in range(width) for c in background] for _ in range(height)]
    for level in range(32):
        values = [v for v in range(256) if brighten(v) == level]
        left = gap + level * (swatch + gap)
        shown = level * 8 + level // 4
        for x in range(swatch):
            v = values[x * len(values) // swatch]
            for y in range(gap, gap + strip):
                rows[y][3 * (left + x):3 * (left + x) + 3] = [v, v, v]
            for y in range(gap + strip + 2, gap + strip + 2 + block):
                rows[y][3 * (left + x):3 * (left + x) + 3] = [shown, shown, shown]
    write_png(Path(__file__).resolve().parent.parent / "curve.png", width, height, rows)


if __name__ == "__main__":
    main()
