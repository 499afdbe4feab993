#!/usr/bin/env python3
"""Writes the malformed-image corpus: one small file for each way an image
file can be broken that the checked loader must refuse, in each format.

Run from anywhere; files land next to this script, in one folder a format.
A name starting with "size-" is a well-formed file of a size no key takes
(the reader's size message); every other file must give the load message.
Files that fuzzing turned up are kept beside these, named fuzz-*: they are
not written by this script. (So far only units that a machine-wide stall
made the fuzzer report as slow; each decodes in milliseconds.)
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def put(folder, name, data):
    os.makedirs(os.path.join(HERE, folder), exist_ok=True)
    with open(os.path.join(HERE, folder, name), "wb") as f:
        f.write(data)


# ---------------------------------------------------------------- BMP
def bmp(width, height, bits, compression, palette, pixels, offset=None, info=40, masks=b""):
    if info == 40:
        header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, 0, 2835, 2835,
                             len(palette) // 4, 0)
    else:
        header = struct.pack("<IHHHH", 12, width & 0xFFFF, height & 0xFFFF, 1, bits)
    start = 14 + len(header) + len(masks) + len(palette)
    if offset is None:
        offset = start
    body = header + masks + palette + pixels
    return b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, offset) + body


def gray_palette(n):
    return b"".join(bytes((i, i, i, 0)) for i in range(n))


def rle8_rows(width, height, value=1):
    out = b""
    for _ in range(height):
        left = width
        while left:
            n = min(255, left)
            out += bytes((n, value))
            left -= n
        out += b"\0\0"
    return out + b"\0\1"


pal256 = gray_palette(256)
pal16 = gray_palette(16)
# (RLE runs that cross the end of their row are cut off there and read;
# tests/intake_rle_test.cpp covers them.)
# RLE streams cut short (no end of picture, rows missing).
put("bmp", "rle8-cut-short.bmp", bmp(240, 160, 8, 1, pal256, rle8_rows(240, 160)[:300]))
put("bmp", "rle4-cut-short.bmp", bmp(240, 160, 4, 2, pal16, rle8_rows(240, 160)[:301]))
# An absolute run whose bytes are missing.
put("bmp", "rle8-absolute-cut.bmp", bmp(240, 160, 8, 1, pal256, bytes((0, 200)) + bytes(20)))
# Delta escapes that move outside the image, then pixels.
put("bmp", "rle8-delta-above-top.bmp",
    bmp(240, 160, 8, 1, pal256, bytes((0, 2, 0, 200, 4, 9)) + b"\0\1"))
put("bmp", "rle8-delta-past-right.bmp",
    bmp(240, 160, 8, 1, pal256, bytes((0, 2, 245, 0, 4, 9)) + b"\0\1"))
put("bmp", "rle4-delta-above-top.bmp",
    bmp(240, 160, 4, 2, pal16, bytes((0, 2, 0, 255, 4, 0x99)) + b"\0\1"))
# Width times height wraps 32 bits.
put("bmp", "wrap-40000000x4.bmp", bmp(0x40000000, 4, 8, 0, pal256, bytes(64)))
put("bmp", "wrap-negative-width.bmp", bmp(-240, 160, 24, 0, b"", bytes(64)))
# Pixel data offset far past the end of the file.
put("bmp", "offset-7fffffff.bmp", bmp(240, 160, 8, 0, pal256, bytes(240 * 160), offset=0x7FFFFFFF))
# A bit depth Allegro does not know (it loads such a file as black).
put("bmp", "bit-count-3.bmp", bmp(240, 160, 3, 0, pal16, bytes(240 * 160 * 3 // 8)))
put("bmp", "bit-count-0.bmp", bmp(240, 160, 0, 0, b"", bytes(100)))
# A 2-entry palette with pixel value 200.
put("bmp", "palette-2-pixel-200.bmp", bmp(240, 160, 8, 0, gray_palette(2), bytes([200]) * (240 * 160)))
# An RLE8 pixel beyond the palette.
put("bmp", "rle8-index-beyond-palette.bmp", bmp(240, 160, 8, 1, gray_palette(4), rle8_rows(240, 160, 9)))
# No palette at all for an indexed image.
put("bmp", "indexed-without-palette.bmp", bmp(240, 160, 8, 0, b"", bytes(240 * 160)))
# A 1 KB file that claims 20000x20000.
put("bmp", "claim-20000x20000.bmp", bmp(20000, 20000, 24, 0, b"", bytes(1000)))
put("bmp", "claim-20000x20000-rle8.bmp", bmp(20000, 20000, 8, 1, pal256, bytes(1000)))
# Cut in half.
put("bmp", "cut-in-half.bmp", bmp(240, 160, 24, 0, b"", bytes(240 * 80 * 3)))
put("bmp", "cut-in-header.bmp", bmp(240, 160, 24, 0, b"", b"")[:30])
# A height of -2^31: top-down rows of a size that no image has.
put("bmp", "height-int-min.bmp", bmp(240, -0x80000000, 24, 0, b"", bytes(64)))
# Bit-field masks that overlap, or that disagree with the depth.
put("bmp", "bitfields-overlapping.bmp",
    bmp(240, 160, 16, 3, b"", bytes(240 * 160 * 2), masks=struct.pack("<III", 0xF00, 0xFF0, 0xF)))
put("bmp", "bitfields-888-in-16-bits.bmp",
    bmp(240, 160, 16, 3, b"", bytes(240 * 160 * 2), masks=struct.pack("<III", 0xFF0000, 0xFF00, 0xFF)))
# A 52-byte header holds three bit-field masks; with four (compression 6)
# the alpha mask follows it, and here the file ends before it.
put("bmp", "alpha-bitfields-cut-in-masks.bmp",
    b"BM" + struct.pack("<IHHI", 66, 0, 0, 70) +
    struct.pack("<IiiHHIIiiIIIII", 52, 240, 160, 1, 32, 6, 0, 2835, 2835, 0, 0, 0xFF0000, 0xFF00, 0xFF))
put("bmp", "unknown-compression.bmp", bmp(240, 160, 24, 7, b"", bytes(240 * 160 * 3)))
put("bmp", "header-size-108.bmp", bmp(240, 160, 24, 0, b"", bytes(240 * 160 * 3), info=40)[:14] +
    struct.pack("<I", 108) + bytes(200))
put("bmp", "not-a-bmp.bmp", b"\x89PNG\r\n\x1a\n" + bytes(100))
put("bmp", "empty.bmp", b"")
# Well-formed, but the wrong size for every key.
put("bmp", "size-100x50.bmp", bmp(100, 50, 24, 0, b"", bytes(300 * 50)))


# ---------------------------------------------------------------- TGA
def tga(image_type, width, height, bpp, data=b"", map_type=0, map_length=0, map_bits=0, descriptor=0, id_=b""):
    return struct.pack("<BBBHHBHHHHBB", len(id_), map_type, image_type, 0, map_length, map_bits, 0, 0,
                       width, height, bpp, descriptor) + id_ + data


# A colour map longer than 256 entries (an 18-byte file, and one with data).
put("tga", "map-300-entries-header-only.tga", tga(1, 240, 160, 8, map_type=1, map_length=300, map_bits=24))
put("tga", "map-300-entries.tga",
    tga(1, 240, 160, 8, bytes(300 * 3) + bytes(240 * 160), map_type=1, map_length=300, map_bits=24))
put("tga", "map-65535-entries.tga", tga(1, 240, 160, 8, bytes(1000), map_type=1, map_length=65535, map_bits=32))
put("tga", "map-15-bit-entries.tga",
    tga(1, 240, 160, 8, bytes(256 * 2) + bytes(240 * 160), map_type=1, map_length=256, map_bits=15))
# RLE packets past the row end, and a truncated RLE stream.
put("tga", "rle-packet-past-row.tga", tga(10, 240, 160, 24, bytes((0xFF, 1, 2, 3)) * 400))
put("tga", "rle-raw-packet-past-row.tga", tga(10, 240, 160, 24, (bytes((0x7F,)) + bytes(128 * 3)) * 400))
put("tga", "rle-cut-short.tga", tga(10, 240, 160, 24, bytes((0xFF, 1, 2, 3, 0xEF, 1, 2, 3)) * 30))
put("tga", "rle-mapped-index-beyond-map.tga",
    tga(9, 240, 160, 8, bytes(4 * 3) + bytes((0xFF, 77, 0xEF, 77)) * 160, map_type=1, map_length=4, map_bits=24))
put("tga", "mapped-index-beyond-map.tga",
    tga(1, 240, 160, 8, bytes(2 * 3) + bytes([200]) * (240 * 160), map_type=1, map_length=2, map_bits=24))
put("tga", "mapped-empty-map.tga", tga(1, 240, 160, 8, bytes(240 * 160), map_type=1, map_length=0, map_bits=24))
# Dimensions that wrap, and a 20000x20000 claim.
put("tga", "claim-32768x32768.tga", tga(2, 32768, 32768, 32, bytes(1000)))
put("tga", "claim-20000x20000.tga", tga(2, 20000, 20000, 24, bytes(1000)))
put("tga", "claim-20000x20000-rle.tga", tga(10, 20000, 20000, 24, bytes((0xFF, 1, 2, 3)) * 250))
put("tga", "zero-width.tga", tga(2, 0, 160, 24, bytes(100)))
put("tga", "cut-in-half.tga", tga(2, 240, 160, 24, bytes(240 * 80 * 3)))
put("tga", "unknown-type-32.tga", tga(32, 240, 160, 24, bytes(240 * 160 * 3)))
put("tga", "true-colour-8-bit.tga", tga(2, 240, 160, 8, bytes(240 * 160)))
put("tga", "right-to-left.tga", tga(2, 240, 160, 24, bytes(240 * 160 * 3), descriptor=0x10))
put("tga", "bad-map-type.tga", tga(2, 240, 160, 24, bytes(240 * 160 * 3), map_type=7))
put("tga", "empty.tga", b"")
put("tga", "size-100x50.tga", tga(2, 100, 50, 24, bytes(100 * 50 * 3)))


# ---------------------------------------------------------------- PCX
def pcx(xmax, ymax, planes, bpl, data, xmin=0, ymin=0, version=5, first=0x0A, encoding=1):
    header = struct.pack("<BBBBHHHHHH", first, version, encoding, 8, xmin, ymin, xmax, ymax, 72, 72)
    header += bytes(48) + bytes((0, planes)) + struct.pack("<HH", bpl, 1)
    return header + bytes(128 - len(header)) + data


def pcx_rows(width, rows, value):
    line = b""
    left = width
    while left:
        n = min(63, left)
        line += bytes((0xC0 | n, value))
        left -= n
    return line * rows


palette = b"\x0c" + bytes(768)
put("pcx", "wrap-ffff.pcx", pcx(0xFFFF, 0xFFFF, 1, 0xFFFF, bytes(2000)))
put("pcx", "wrap-xmin-above-xmax.pcx", pcx(10, 159, 1, 240, bytes(2000), xmin=200))
put("pcx", "claim-20000x20000.pcx", pcx(19999, 19999, 1, 20000, bytes(1000)))
put("pcx", "cut-in-half.pcx", pcx(239, 159, 1, 240, pcx_rows(240, 80, 5)))
put("pcx", "cut-in-half-24-bit.pcx", pcx(239, 159, 3, 240, pcx_rows(240, 200, 5)))
put("pcx", "no-palette-index-200.pcx", pcx(239, 159, 1, 240, pcx_rows(240, 160, 200)))
put("pcx", "palette-cut-short.pcx", pcx(239, 159, 1, 240, pcx_rows(240, 160, 5) + palette[:300]))
put("pcx", "line-shorter-than-image.pcx", pcx(239, 159, 1, 100, pcx_rows(100, 160, 5) + palette))
put("pcx", "two-planes.pcx", pcx(239, 159, 2, 240, pcx_rows(240, 320, 5) + palette))
put("pcx", "not-a-pcx.pcx", pcx(239, 159, 1, 240, pcx_rows(240, 160, 5) + palette, first=0x42))
put("pcx", "empty.pcx", b"")
put("pcx", "size-100x50.pcx", pcx(99, 49, 1, 100, pcx_rows(100, 50, 5) + palette))


# ---------------------------------------------------------------- LBM
def chunk(tag, data):
    return tag + struct.pack(">I", len(data)) + data + (b"\0" if len(data) % 2 else b"")


def bmhd(width, height, planes=8, compression=1, masking=0):
    return chunk(b"BMHD", struct.pack(">HHhhBBBBHBBhh", width, height, 0, 0, planes, masking, compression, 0, 0,
                                      10, 11, width, height))


def form(kind, *chunks):
    body = kind + b"".join(chunks)
    return b"FORM" + struct.pack(">I", len(body)) + body


cmap256 = chunk(b"CMAP", bytes(768))


def packed_rows(bpl, rows, value=3):
    line = b""
    left = bpl
    while left:
        n = min(128, left)
        line += bytes((257 - n, value))
        left -= n
    return line * rows


# ByteRun1 runs past the line buffer.
put("lbm", "byterun-past-line.lbm", form(b"ILBM", bmhd(240, 160), cmap256,
                                         chunk(b"BODY", bytes((0x81, 0xFF)) * 4000)))
put("lbm", "byterun-literal-past-line.lbm", form(b"PBM ", bmhd(240, 160), cmap256,
                                                 chunk(b"BODY", (bytes((127,)) + bytes(128)) * 400)))
# A colour map longer than 768 bytes.
put("lbm", "cmap-1000-entries.lbm", form(b"ILBM", bmhd(240, 160), chunk(b"CMAP", bytes(3000)),
                                         chunk(b"BODY", packed_rows(30, 160 * 8))))
put("lbm", "cmap-not-whole-entries.lbm", form(b"ILBM", bmhd(240, 160), chunk(b"CMAP", bytes(100)),
                                              chunk(b"BODY", packed_rows(30, 160 * 8))))
# An odd-width PBM (Allegro copies one byte too many a row): well-formed,
# so it is decoded and reported as the wrong size.
put("lbm", "size-odd-width-pbm-241x160.lbm", form(b"PBM ", bmhd(241, 160), cmap256,
                                                  chunk(b"BODY", packed_rows(242, 160))))
# A chunk length that would be skipped for seconds.
put("lbm", "huge-chunk-length.lbm", form(b"ILBM", bmhd(240, 160)) + b"ANNO" + struct.pack(">I", 0x7FFFFFF0) +
    bytes(100))
put("lbm", "huge-cmap-length.lbm", form(b"ILBM", bmhd(240, 160)) + b"CMAP" + struct.pack(">I", 0xFFFFFFF0) +
    bytes(100))
put("lbm", "body-cut-short.lbm", form(b"ILBM", bmhd(240, 160), cmap256, chunk(b"BODY", packed_rows(30, 500))))
put("lbm", "no-body.lbm", form(b"ILBM", bmhd(240, 160), cmap256))
put("lbm", "no-cmap.lbm", form(b"ILBM", bmhd(240, 160), chunk(b"BODY", packed_rows(30, 160 * 8))))
put("lbm", "index-beyond-cmap.lbm", form(b"PBM ", bmhd(240, 160), chunk(b"CMAP", bytes(12)),
                                         chunk(b"BODY", packed_rows(240, 160, 9))))
put("lbm", "planes-0.lbm", form(b"ILBM", bmhd(240, 160, planes=0), cmap256, chunk(b"BODY", b"")))
put("lbm", "planes-9.lbm", form(b"ILBM", bmhd(240, 160, planes=9), cmap256,
                                chunk(b"BODY", packed_rows(30, 160 * 9))))
put("lbm", "mask-plane.lbm", form(b"ILBM", bmhd(240, 160, masking=1), cmap256,
                                  chunk(b"BODY", packed_rows(30, 160 * 9))))
put("lbm", "compression-2.lbm", form(b"ILBM", bmhd(240, 160, compression=2), cmap256,
                                     chunk(b"BODY", packed_rows(30, 160 * 8))))
put("lbm", "claim-20000x20000.lbm", form(b"ILBM", bmhd(20000, 20000), cmap256, chunk(b"BODY", bytes(1000))))
put("lbm", "not-an-lbm.lbm", b"FORM\0\0\0\x10AIFFCOMM" + bytes(20))
put("lbm", "empty.lbm", b"")


# ---------------------------------------------------------------- PNG
def png_chunk(tag, data):
    return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)


def png(width, height, color_type, bit_depth, raw, extra=b""):
    ihdr = png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, color_type, 0, 0, 0))
    return b"\x89PNG\r\n\x1a\n" + ihdr + extra + png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b"")


good = png(240, 160, 2, 8, bytes(160 * (1 + 240 * 3)))
put("png", "wrap-ffffffff.png", png(0xFFFFFFFF, 0xFFFFFFFF, 6, 8, bytes(1000)))
put("png", "claim-65535x65535-rgba.png", png(65535, 65535, 6, 8, bytes(100000)))
put("png", "claim-20000x20000.png", png(20000, 20000, 2, 8, bytes(10000)))
put("png", "cut-in-half.png", good[:len(good) // 2])
put("png", "bad-crc.png", good[:40] + bytes((good[40] ^ 0xFF,)) + good[41:])
put("png", "too-little-pixel-data.png", png(240, 160, 2, 8, bytes(1000)))
put("png", "palette-index-beyond-plte.png",
    png(240, 160, 3, 8, (b"\0" + bytes([9]) * 240) * 160, extra=png_chunk(b"PLTE", bytes(6))))
put("png", "no-ihdr.png", b"\x89PNG\r\n\x1a\n" + png_chunk(b"IEND", b""))
put("png", "not-a-png.png", b"BM" + bytes(100))
put("png", "empty.png", b"")
put("png", "size-100x50.png", png(100, 50, 2, 8, bytes(50 * (1 + 100 * 3))))

# ---------------------------------------------------------------- GIF
def gif_lzw(indices, min_size=8):
    """LZW data that needs no table: a clear code before every run of codes
    that would widen them, so every code is min_size + 1 bits."""
    clear, end, width = 1 << min_size, (1 << min_size) + 1, min_size + 1
    codes = []
    for i, v in enumerate(indices):
        if i % ((1 << min_size) - 2) == 0:
            codes.append(clear)
        codes.append(v)
    codes.append(end)
    bits, count, out = 0, 0, bytearray()
    for c in codes:
        bits |= c << count
        count += width
        while count >= 8:
            out.append(bits & 255)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits & 255)
    blocks = b"".join(bytes([len(out[i:i + 255])]) + out[i:i + 255] for i in range(0, len(out), 255))
    return bytes([min_size]) + blocks + b"\0"


def gif(width, height, indices, table=256, frame=None, screen=None, local=False):
    sw, sh = screen or (width, height)
    fx, fy = frame or (0, 0)
    size_field = (table.bit_length() - 2) if table else 0
    colours = bytes((i * 7 % 256, i * 13 % 256, i * 29 % 256)[k] for i in range(table) for k in range(3))
    flags = (0x80 | size_field) if table and not local else 0
    head = b"GIF89a" + struct.pack("<HHBBB", sw, sh, flags, 0, 0) + (colours if flags else b"")
    desc = b"," + struct.pack("<HHHHB", fx, fy, width, height, (0x80 | size_field) if local else 0)
    return head + desc + (colours if local else b"") + gif_lzw(indices) + b";"


good_gif = gif(240, 160, [(x // 8 + y // 8) % 200 for y in range(160) for x in range(240)])
put("gif", "cut-in-half.gif", good_gif[:len(good_gif) // 2])
put("gif", "no-colour-map.gif", gif(240, 160, [1] * (240 * 160), table=0))
put("gif", "index-beyond-map.gif", gif(240, 160, [5] * (240 * 160), table=4))
put("gif", "frame-at-an-offset.gif", gif(100, 50, [1] * 5000, frame=(10, 10), screen=(240, 160)))
put("gif", "claim-20000x20000.gif", gif(240, 160, [1] * (240 * 160), screen=(20000, 20000)))
put("gif", "not-a-gif.gif", b"GIF7" + good_gif[4:])
put("gif", "empty.gif", b"")
put("gif", "size-100x50.gif", gif(100, 50, [(x + y) % 256 for y in range(50) for x in range(100)]))

# ---------------------------------------------------------------- any
# Content of one format under another format's extension.
put("any", "bmp-named-png.png", bmp(240, 160, 24, 0, b"", bytes(240 * 160 * 3)))
put("any", "png-named-tga.tga", good)
put("any", "png-named-pcx.pcx", good)
put("any", "png-named-lbm.lbm", good)
put("any", "png-named-bmp.bmp", good)
put("any", "no-extension", good)
put("any", "unknown-extension.gif", good)
