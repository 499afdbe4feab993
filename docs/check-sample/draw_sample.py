#!/usr/bin/env python3
"""Draws the dravik-check sample skin: the example skin with a few mistakes
that artists make, for docs/check.md (standard library only).

Run from this folder: python3 draw_sample.py
"""
import struct
import zlib


def write_png(path, width, height, pixel):
    """Writes an 8-bit RGB PNG; pixel(x, y) returns (r, g, b)."""
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(chunk(b"IEND", b""))


FRAME = [(24, 32, 72), (32, 48, 96), (40, 64, 120), (56, 80, 144)]


def background(x, y):
    return FRAME[(x // 16 + y // 16) % len(FRAME)]


def inner_background(x, y):
    if y == 60:
        # A line drawn in a colour a shade off the checker's (16, 24, 48):
        # the console shows both the same.
        return (17, 24, 48)
    return (16, 24, 48) if (x // 12 + y // 12) % 2 else (20, 30, 60)


TRANSPARENT = (255, 0, 255)
H_COLORS = [(200, 60, 60), (240, 120, 120), (120, 20, 20)]
R_COLORS = [(60, 160, 220), (140, 210, 250), (20, 80, 140)]


def block(colors, x, y):
    """A 12x12 block with a light top-left edge and a dark bottom-right edge."""
    cx, cy = x % 12, y % 12
    if cx == 0 or cy == 0:
        return colors[1]
    if cx == 11 or cy == 11:
        return colors[2]
    return colors[0]


DIGIT_ROWS = {
    0: ["111", "101", "101", "101", "111"], 1: ["010", "110", "010", "010", "111"],
    2: ["111", "001", "111", "100", "111"], 3: ["111", "001", "111", "001", "111"],
    4: ["101", "101", "111", "001", "001"], 5: ["111", "100", "111", "001", "111"],
    6: ["111", "100", "111", "101", "111"], 7: ["111", "001", "010", "010", "010"],
    8: ["111", "101", "111", "101", "111"], 9: ["111", "101", "111", "001", "111"],
}


def playfield(x, y):
    col, row = x // 12, y // 12
    cx, cy = x % 12, y % 12
    if row == 0 and 2 <= col <= 11:
        glyph = DIGIT_ROWS[col - 2]
        gx, gy = (cx - 3) // 2, (cy - 1) // 2
        if 0 <= gx < 3 and 0 <= gy < 5 and glyph[gy][gx] == "1":
            if col == 9:
                # The digit 7 painted with a gradient: a colour for each row.
                return (255, 255 - 12 * (cy - 1), 80 + 8 * (cy - 1))
            if col == 11 and cy <= 6:
                # And the digit 9's top in another one.
                return (120 + 20 * cy, 255, 120)
            return (255, 255, 255)
        return TRANSPARENT
    if (col, row) == (3, 4) and 1 <= cx <= 10 and cx == cy:
        # H block 5 with a shine of its own colours along its diagonal.
        return (250, 140 + 10 * cx, 100 + 10 * cx)
    if (col, row) == (3, 4) and 2 <= cx <= 5 and cx == cy + 1:
        return (230, 130 + 10 * cx, 90 + 10 * cx)
    if col in (1, 2, 3, 4, 6) and 1 <= row <= 9 and row != 6:
        return block(H_COLORS, x, y)
    if col in (7, 8, 9) and 1 <= row <= 9 and row != 6:
        return block(R_COLORS, x, y)
    if (col, row) == (0, 9):  # Bomb
        return (40, 40, 40) if (cx - 6) ** 2 + (cy - 6) ** 2 < 20 else TRANSPARENT
    if (col, row) == (11, 8):  # swept block
        return block([(230, 230, 230), (255, 255, 255), (150, 150, 150)], x, y)
    if col == 12 and row in (0, 1):  # sweeper
        return (250, 220, 80) if cx in (5, 6) else TRANSPARENT
    return TRANSPARENT


if __name__ == "__main__":
    write_png("background.png", 240, 160, background)
    write_png("inner.png", 192, 120, inner_background)
    write_png("playfield.png", 192, 120, playfield)
