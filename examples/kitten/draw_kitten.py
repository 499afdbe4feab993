#!/usr/bin/env python3
"""Draws the kitten example skin's three images as PNG files.

    python3 draw_kitten.py [FOLDER]
    python3 draw_kitten.py --overview OUT.png

writes background.png (240x160), inner.png (192x120) and playfield.png
(192x120) into FOLDER (this script's folder by default); with --overview it
writes only OUT.png, the three put together and enlarged for the
documentation (docs/kitten.png). Standard library
only, so it runs wherever Python 3 does. Every colour is chosen here and the
script checks the colour limits that dravik enforces before it writes
anything, so a change to the art that breaks a limit fails here with a clear
message rather than in the compiler.
"""
import math
import os
import struct
import sys
import zlib


# --- A tiny canvas ----------------------------------------------------------

class Canvas:
    def __init__(self, width, height, fill):
        self.width = width
        self.height = height
        self.pixels = [[fill] * width for _ in range(height)]

    def put(self, x, y, color):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = color

    def get(self, x, y):
        return self.pixels[y][x]

    def rect(self, x0, y0, x1, y1, color):
        """Fills x0..x1, y0..y1, both ends included."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, color)

    def shape(self, inside, box, fill, outline=None):
        """Fills the pixels of box (x0, y0, x1, y1) for which inside(x, y)
        holds; with an outline colour, the pixels of the shape that touch a
        pixel outside it take that colour."""
        x0, y0, x1, y1 = box
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                if not inside(x, y):
                    continue
                edge = outline is not None and not all(
                    inside(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
                self.put(x, y, outline if edge else fill)

    def art(self, x0, y0, rows, colors):
        """Draws character art: each character of rows is a key of colors;
        characters not in colors leave the pixel as it is."""
        for dy, row in enumerate(rows):
            for dx, ch in enumerate(row):
                if ch in colors:
                    self.put(x0 + dx, y0 + dy, colors[ch])


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def triangle(a, b, c):
    def side(p, q, x, y):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    def inside(x, y):
        s1, s2, s3 = side(a, b, x, y), side(b, c, x, y), side(c, a, x, y)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


class Random:
    """A small fixed-seed generator, so the art is the same on every run."""

    def __init__(self, seed):
        self.state = seed

    def next(self, bound):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 8) % bound


BAYER4 = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


# --- Shared bits ------------------------------------------------------------

FONT_5X7 = {
    "K": ["X...X", "X..X.", "X.X..", "XX...", "X.X..", "X..X.", "X...X"],
    "I": ["XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "XXXXX"],
    "T": ["XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "..X.."],
    "E": ["XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"],
    "N": ["X...X", "XX..X", "X.X.X", "X..XX", "X...X", "X...X", "X...X"],
}

PAW = [".X.X.",
       "X...X",
       ".XXX.",
       "XXXXX",
       ".XXX."]


def draw_cat_face(c, cx, cy, colors, scale=1.0):
    """A tabby kitten's head centred on (cx, cy)."""
    outline, fur, stripe, white, eye, pink = colors
    s = scale
    head = ellipse(cx, cy + 2 * s, 11 * s, 9 * s)
    ear_l = triangle((cx - 11 * s, cy - 1 * s), (cx - 9 * s, cy - 12 * s), (cx - 2 * s, cy - 6 * s))
    ear_r = triangle((cx + 11 * s, cy - 1 * s), (cx + 9 * s, cy - 12 * s), (cx + 2 * s, cy - 6 * s))
    box = (int(cx - 13 * s), int(cy - 13 * s), int(cx + 13 * s), int(cy + 12 * s))
    c.shape(union(head, ear_l, ear_r), box, fur, outline)
    # Inner ears.
    c.shape(triangle((cx - 9 * s, cy - 3 * s), (cx - 8.5 * s, cy - 9 * s), (cx - 4.5 * s, cy - 6 * s)), box, pink)
    c.shape(triangle((cx + 9 * s, cy - 3 * s), (cx + 8.5 * s, cy - 9 * s), (cx + 4.5 * s, cy - 6 * s)), box, pink)
    # Forehead stripes.
    for dx in (-3, 0, 3):
        for dy in range(3):
            c.put(int(cx + dx), int(cy - 5 + dy), stripe)
    # Cheek stripes.
    for y in (cy + 1, cy + 3):
        c.rect(int(cx - 10 * s), int(y), int(cx - 8 * s), int(y), stripe)
        c.rect(int(cx + 8 * s), int(y), int(cx + 10 * s), int(y), stripe)
    # Muzzle, eyes, nose, mouth.
    c.shape(ellipse(cx, cy + 5 * s, 4.5 * s, 3 * s), box, white)
    for ex in (cx - 4.5 * s, cx + 4.5 * s):
        c.shape(ellipse(ex, cy + 0.5 * s, 2.2 * s, 2.6 * s), box, eye, outline)
        c.rect(int(round(ex)), int(cy - 1 * s), int(round(ex)), int(cy + 2 * s), outline)
    c.rect(int(cx - 1), int(cy + 3 * s), int(cx + 1), int(cy + 3 * s), pink)
    c.put(int(cx), int(cy + 4 * s), pink)
    c.put(int(cx - 1), int(cy + 6 * s), outline)
    c.put(int(cx + 1), int(cy + 6 * s), outline)
    c.put(int(cx), int(cy + 5 * s), outline)


# --- Background: the frame around the playfield ------------------------------

WALL = (236, 176, 196)
WALL_LINE = (214, 146, 176)
PAW_PRINT = (190, 118, 156)
CREAM = (255, 240, 214)
BROWN = (84, 44, 40)
FUR = (244, 150, 60)
FUR_STRIPE = (196, 92, 34)
WHITE = (255, 255, 255)
EYE = (120, 200, 90)
PINK = (248, 120, 150)
YARN = (84, 128, 220)
YARN_LIGHT = (150, 190, 250)
FLOOR = (150, 96, 56)
FLOOR_LIGHT = (188, 130, 80)
LETTER_SHADOW = (160, 80, 110)


def background():
    c = Canvas(240, 160, WALL)
    # Argyle wallpaper.
    for y in range(160):
        for x in range(240):
            if (x + y) % 16 == 0 or (x - y) % 16 == 0:
                c.put(x, y, WALL_LINE)
    # The inner area is covered by the inner background in the game; paint
    # it plain so the file shows which part is the frame.
    c.rect(32, 32, 223, 151, WALL)
    # Window frame around the inner area.
    c.rect(29, 29, 226, 154, BROWN)
    c.rect(30, 30, 225, 153, CREAM)
    c.rect(32, 32, 223, 151, WALL)
    # Floor boards.
    c.rect(0, 155, 239, 159, FLOOR)
    c.rect(0, 155, 239, 155, FLOOR_LIGHT)
    for x in range(0, 240, 40):
        c.rect(x, 156, x, 159, BROWN)
        c.rect((x + 20) % 240, 158, (x + 20) % 240, 159, BROWN)
    c.rect(0, 154, 28, 154, BROWN)
    c.rect(227, 154, 239, 154, BROWN)
    # A trail of paw prints down the left margin.
    for i, y in enumerate(range(40, 150, 18)):
        c.art(6 if i % 2 else 17, y, PAW, {"X": PAW_PRINT})
    # Title.
    text = "KITTEN"
    x = 128 - (len(text) * 12 - 2) // 2
    for ch in text:
        glyph = FONT_5X7[ch]

        def lit(px, py, g=glyph, gx=x):
            col, row = (px - gx) // 2, (py - 9) // 2
            return 0 <= row < 7 and 0 <= col < 5 and g[row][col] == "X"
        for py in range(7, 25):
            for px in range(x - 2, x + 12):
                if lit(px - 1, py - 1) and not lit(px, py):
                    c.put(px, py, LETTER_SHADOW)
        c.shape(lambda px, py, f=lit: f(px, py) or any(f(px + dx, py + dy) for dx, dy in
                                                      ((1, 0), (-1, 0), (0, 1), (0, -1))),
                (x - 1, 8, x + 10, 23), CREAM, BROWN)
        x += 12
    # Paw prints either side of the title.
    c.art(70, 13, PAW, {"X": PAW_PRINT})
    c.art(181, 13, PAW, {"X": PAW_PRINT})
    # A kitten peeking in at the top-left corner.
    draw_cat_face(c, 15, 15, (BROWN, FUR, FUR_STRIPE, WHITE, EYE, PINK))
    # A ball of yarn at the top-right, its thread running down to the floor.
    c.shape(ellipse(219, 15, 11, 11), (206, 2, 232, 28), YARN, BROWN)
    for k in range(-2, 3):
        for t in range(0, 40):
            a = t / 40 * math.pi
            px = 219 + int(round(8 * math.cos(a) * 0.9))
            py = 15 + k * 3 + int(round(3 * math.sin(a))) - 1
            if ellipse(219, 15, 9.5, 9.5)(px, py):
                c.put(px, py, YARN_LIGHT)
    for y in range(26, 155):
        px = 233 + int(round(2.5 * math.sin(y / 9.0)))
        c.put(px, y, YARN)
    return c


# --- Inner background: a night window behind the playfield -------------------

SKY = [(18, 18, 46), (28, 26, 70), (44, 34, 96), (66, 44, 116)]
STAR = (240, 240, 255)
GLOW = (255, 232, 150)
MOON_SHADE = (222, 206, 160)
ROOF = (12, 12, 30)
SILL = (124, 74, 50)
SILL_LIGHT = (162, 104, 66)
CURTAIN = (176, 96, 150)
CURTAIN_DARK = (128, 60, 110)
CAT = (4, 4, 10)


def inner_background():
    c = Canvas(192, 120, SKY[0])
    # Sky: four bands, ordered dithering between them.
    for y in range(120):
        level = y / 104 * 3.0
        for x in range(192):
            band = int(level + BAYER4[y % 4][x % 4] / 16.0)
            c.put(x, y, SKY[min(band, 3)])
    rnd = Random(2026)
    for _ in range(70):
        x, y = rnd.next(192), rnd.next(78)
        c.put(x, y, STAR if rnd.next(3) else GLOW)
    for x, y in ((40, 14), (96, 8), (120, 40), (66, 30)):
        for dx, dy in ((0, 0), (1, 0), (-1, 0), (0, 1), (0, -1)):
            c.put(x + dx, y + dy, GLOW if (dx, dy) != (0, 0) else STAR)
    # Moon with craters.
    c.shape(ellipse(148, 28, 13, 13), (134, 14, 162, 42), GLOW)
    for cx, cy, r in ((143, 24, 3), (153, 33, 2.5), (150, 21, 1.5), (142, 34, 1.5)):
        c.shape(ellipse(cx, cy, r, r), (134, 14, 162, 42), MOON_SHADE)
    # Rooftops with lit windows.
    roofs = [(14, 0, 92), (30, 28, 84), (22, 58, 96), (34, 80, 80), (20, 114, 90),
             (28, 134, 86), (24, 162, 94), (30, 186, 82)]
    for w, x0, top in roofs:
        c.rect(x0, top, x0 + w - 1, 105, ROOF)
        c.shape(triangle((x0 - 2, top), (x0 + w + 1, top), (x0 + w // 2, top - 8)),
                (x0 - 2, top - 9, x0 + w + 1, top), ROOF)
        for wy in range(top + 4, 100, 8):
            for wx in range(x0 + 4, x0 + w - 5, 8):
                if rnd.next(3) == 0:
                    c.rect(wx, wy, wx + 2, wy + 3, GLOW)
    c.rect(100, 66, 104, 80, ROOF)  # a chimney
    # Window sill.
    c.rect(0, 106, 191, 119, SILL)
    c.rect(0, 106, 191, 107, SILL_LIGHT)
    for x in range(0, 192, 24):
        c.rect(x, 110, x + 10, 110, SILL_LIGHT)
    # A kitten on the sill, watching the moon.
    body = ellipse(30, 97, 10, 9)
    head = ellipse(31, 82, 7, 6)
    ears = union(triangle((24, 80), (26, 71), (30, 77)), triangle((38, 80), (36, 71), (32, 77)))
    tail = lambda x, y: 20 <= x <= 52 and abs(y - (103 - 4 * math.sin((x - 20) / 9.0))) <= 1.2 and x >= 36
    c.shape(union(body, head, ears, tail), (10, 68, 54, 106), CAT)
    c.put(28, 82, GLOW)
    c.put(34, 82, GLOW)
    # Curtains at both sides.
    for side in (0, 1):
        for y in range(120):
            width = 12 - int(4 * math.sin(min(y, 104) / 104 * math.pi / 2)) if y < 106 else 8
            for i in range(width):
                x = i if side == 0 else 191 - i
                c.put(x, y, CURTAIN_DARK if i % 4 == 1 else CURTAIN)
    return c


# --- Playfield: blocks, Bomb, sweeper and digits on 12x12 cells ---------------

TRANSPARENT = (255, 0, 255)  # pixel (0,0): the transparent colour

H_STYLE = {  # an orange tabby kitten face
    "o": (80, 36, 24), "s": (196, 92, 34), "b": (244, 150, 60), "l": (255, 196, 120),
    "h": (255, 236, 204), "p": (248, 120, 150), "e": (40, 20, 16),
}
H_BLOCK = ["oooooooooooo",
           "ohhhhhhhhhlo",
           "ohlbbsbsbbbo",
           "ohbbbsbsbbbo",
           "olbbbbbbbbso",
           "olbebbbbebso",
           "olbebbbbebso",
           "olbbbppbbbso",
           "osbbbbbbbbso",
           "osbbbssbbbso",
           "osssssssssso",
           "oooooooooooo"]

R_STYLE = {  # a blue-grey block with a pink paw print
    "o": (30, 38, 72), "s": (78, 98, 160), "b": (122, 152, 212), "l": (172, 200, 240),
    "h": (228, 240, 255), "p": (246, 156, 186), "d": (206, 104, 146),
}
R_BLOCK = ["oooooooooooo",
           "ohhhhhhhhhlo",
           "ohbbbbbbbbbo",
           "ohppbppbppso",
           "oldpbdpbdpso",
           "olbbbbbbbbso",
           "olbbppppbbso",
           "olbppppppbso",
           "osbppppppbso",
           "osbbddddbbso",
           "osssssssssso",
           "oooooooooooo"]

BOMB_STYLE = {
    "o": (16, 12, 28), "b": (52, 46, 76), "h": (132, 126, 170), "f": (150, 100, 60),
    "y": (255, 232, 90), "r": (255, 140, 40), "e": (255, 232, 90),
}
BOMB = ["..........y.",
        ".o...o..yry.",
        ".oo.oo.f.y..",
        ".obooboof...",
        "obbhbbbbo...",
        "obhbbbbbbo..",
        "obbebbebbo..",
        "obbebbebbo..",
        "obbbbbbbbo..",
        "obbbbbbbbo..",
        ".obbbbbbo...",
        "..oooooo...."]

SWEPT_STYLE = {"o": (200, 200, 236), "w": (255, 255, 255), "g": (255, 240, 160), "c": (232, 232, 252)}
SWEPT = ["oooooooooooo",
         "owwwwwwwwwco",
         "owwwwgwwwwco",
         "owwwwgwwwwco",
         "owwgggggwwco",
         "owwwwgwwwwco",
         "owgwwgwwwwco",
         "owwwwwwwgwco",
         "owwwwwwwwwco",
         "owwgwwwwwwco",
         "occcccccccco",
         "oooooooooooo"]

SWEEPER_STYLE = {"w": (255, 255, 255), "y": (255, 240, 150), "o": (255, 176, 70), "r": (226, 104, 52)}


def sweeper_cells():
    """Two cells stacked, 12 wide and 24 tall: a beam of light that sweeps a
    row away, white at the core, fading through yellow and orange, with a
    few twinkles around it."""
    rows = []
    for y in range(24):
        wobble = 1 if y % 6 in (2, 3) else 0
        row = ["."] * 12
        for x in range(12):
            d = abs(x * 2 - 11) // 2 - wobble  # 0 at the two centre columns
            if d <= 0:
                row[x] = "w"
            elif d == 1:
                row[x] = "y"
            elif d == 2:
                row[x] = "o"
            elif d == 3 and (x + y) % 2 == 0:
                row[x] = "r"
        rows.append(row)
    for x, y in ((1, 3), (10, 9), (0, 15), (11, 20), (10, 1)):
        rows[y][x] = "y"
    return ["".join(r) for r in rows]

DIGIT_STYLE = {"o": (84, 40, 36), "c": (255, 244, 220), "y": (255, 196, 96)}
DIGIT_GLYPHS = {  # 6 wide, 9 tall; '#' upper half cream, lower half orange
    0: [".####.", "##..##", "##..##", "##.###", "###.##", "##..##", "##..##", "##..##", ".####."],
    1: ["..##..", ".###..", "####..", "..##..", "..##..", "..##..", "..##..", "..##..", "######"],
    2: [".####.", "##..##", "....##", "....##", "...##.", "..##..", ".##...", "##....", "######"],
    3: [".####.", "##..##", "....##", "..###.", "....##", "....##", "....##", "##..##", ".####."],
    4: ["...##.", "..###.", ".####.", "##.##.", "##.##.", "######", "...##.", "...##.", "...##."],
    5: ["######", "##....", "##....", "#####.", "....##", "....##", "....##", "##..##", ".####."],
    6: [".####.", "##..##", "##....", "#####.", "##..##", "##..##", "##..##", "##..##", ".####."],
    7: ["######", "....##", "....##", "...##.", "...##.", "..##..", "..##..", "..##..", "..##.."],
    8: [".####.", "##..##", "##..##", ".####.", "##..##", "##..##", "##..##", "##..##", ".####."],
    9: [".####.", "##..##", "##..##", "##..##", ".#####", "....##", "....##", "##..##", ".####."],
}


def digit_cell(n):
    """A 12x12 digit: the glyph at (3, 1), a dark outline around it."""
    glyph = DIGIT_GLYPHS[n]

    def lit(x, y):
        gx, gy = x - 3, y - 1
        return 0 <= gy < 9 and 0 <= gx < 6 and glyph[gy][gx] == "#"
    rows = []
    for y in range(12):
        row = ""
        for x in range(12):
            if lit(x, y):
                row += "c" if y <= 5 else "y"
            elif any(lit(x + dx, y + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)):
                row += "o"
            else:
                row += "."
        rows.append(row)
    return rows


# Where the game reads each graphic: (column, row) cells of the 16x10 grid.
H_CELLS = [(6, 4), (4, 3), (1, 3), (3, 9), (3, 1), (3, 4), (2, 5), (3, 3),
           (2, 1), (2, 7), (2, 4), (2, 3), (3, 7), (3, 2), (2, 2), (3, 8)]
R_CELLS = [(1, 4), (9, 3), (6, 3), (8, 9), (8, 1), (8, 4), (7, 5), (8, 3),
           (7, 1), (7, 7), (7, 4), (7, 3), (8, 7), (8, 2), (7, 2), (8, 8)]
BOMB_CELL = (0, 9)
SWEPT_CELL = (11, 8)
SWEEPER_CELL = (12, 0)  # and the cell below it
DIGIT_CELLS = [(2 + n, 0) for n in range(10)]


def playfield():
    c = Canvas(192, 120, TRANSPARENT)
    for col, row in H_CELLS:
        c.art(col * 12, row * 12, H_BLOCK, H_STYLE)
    for col, row in R_CELLS:
        c.art(col * 12, row * 12, R_BLOCK, R_STYLE)
    c.art(BOMB_CELL[0] * 12, BOMB_CELL[1] * 12, BOMB, BOMB_STYLE)
    c.art(SWEPT_CELL[0] * 12, SWEPT_CELL[1] * 12, SWEPT, SWEPT_STYLE)
    c.art(SWEEPER_CELL[0] * 12, SWEEPER_CELL[1] * 12, sweeper_cells(), SWEEPER_STYLE)
    for n, (col, row) in enumerate(DIGIT_CELLS):
        c.art(col * 12, row * 12, digit_cell(n), DIGIT_STYLE)
    return c


# --- Colour limits ------------------------------------------------------------

def colors_in(c, cells=None, box=None, skip_inner=False):
    found = set()
    if cells is not None:
        for col, row in cells:
            for y in range(row * 12, row * 12 + 12):
                for x in range(col * 12, col * 12 + 12):
                    found.add(c.get(x, y))
        return found
    x0, y0, x1, y1 = box
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            if skip_inner and 32 <= x <= 223 and 32 <= y <= 151:
                continue
            found.add(c.get(x, y))
    return found


def check_limits(bg, inner, pf):
    problems = []
    frame = colors_in(bg, box=(0, 0, 239, 159), skip_inner=True)
    # Below 16 frame colours, dravik gives both background palettes the same
    # entry 0 by adding one entry to the frame's palette.
    if len(frame) > 15:
        problems.append("background frame has %d colours; keep it to 15" % len(frame))
    inner_colors = colors_in(inner, box=(0, 0, 191, 119))
    if len(inner_colors) > 16:
        problems.append("inner background has %d colours, more than 16" % len(inner_colors))
    transparent = pf.get(0, 0)
    sheet = {
        "H blocks": H_CELLS, "R blocks": R_CELLS, "the Bomb": [BOMB_CELL], "the swept block": [SWEPT_CELL],
        "the sweeper": [SWEEPER_CELL, (SWEEPER_CELL[0], SWEEPER_CELL[1] + 1)], "the digits": DIGIT_CELLS,
    }
    for name, cells in sheet.items():
        own = colors_in(pf, cells=cells) - {transparent}
        if len(own) > 15:
            problems.append("%s have %d colours besides the transparent one, more than 15" % (name, len(own)))
    return problems


# --- PNG output ---------------------------------------------------------------

def png_bytes(c):
    """An 8-bit RGB PNG of the canvas."""
    raw = bytearray()
    for row in c.pixels:
        raw.append(0)
        for r, g, b in row:
            raw.extend((r, g, b))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", c.width, c.height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def overview(bg, inner, pf, scale=2, gap=16):
    """The screen (the background with the inner background in its inner
    area) and the playfield image side by side, enlarged, on white."""
    width = (240 + 192) * scale + gap
    c = Canvas(width, 160 * scale, (255, 255, 255))
    for y in range(160 * scale):
        for x in range(240 * scale):
            sx, sy = x // scale, y // scale
            inside = 32 <= sx < 224 and 32 <= sy < 152
            c.put(x, y, inner.get(sx - 32, sy - 32) if inside else bg.get(sx, sy))
    for y in range(120 * scale):
        for x in range(192 * scale):
            c.put(240 * scale + gap + x, y, pf.get(x // scale, y // scale))
    return c


def main():
    args = sys.argv[1:]
    overview_path = None
    if len(args) >= 2 and args[0] == "--overview":
        overview_path, args = args[1], args[2:]
    folder = args[0] if args else os.path.dirname(os.path.abspath(__file__))
    images = {"background.png": background(), "inner.png": inner_background(), "playfield.png": playfield()}
    problems = check_limits(images["background.png"], images["inner.png"], images["playfield.png"])
    if problems:
        for p in problems:
            print("draw_kitten.py: " + p, file=sys.stderr)
        return 1
    if overview_path is not None:
        # Only the overview picture, for the documentation.
        with open(overview_path, "wb") as f:
            f.write(png_bytes(overview(images["background.png"], images["inner.png"], images["playfield.png"])))
        return 0
    for name, canvas in images.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(png_bytes(canvas))
    return 0


if __name__ == "__main__":
    sys.exit(main())
