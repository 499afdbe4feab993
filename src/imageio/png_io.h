// PNG reading and writing with libpng, for Allegro 32-bit bitmaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct BITMAP;
struct RGB;

// Registers the PNG reader with Allegro, so that load_bitmap() reads files
// ending in ".png" like its built-in formats. Safe to call more than once.
void register_png_format();

// Reads a PNG into a new 32-bit bitmap with exact 8-bit channels, whatever
// its colour type, bit depth or interlacing: indexed images are expanded
// through their own 8-bit palette. An image with an alpha channel keeps it in
// bits 24-31; every other image, with or without a transparency chunk, leaves
// those bits clear, as Allegro's BMP, PCX and TGA readers do. Returns null on
// any error, including a palette index beyond the palette.
BITMAP *load_png_bitmap(const char *path, RGB *palette);

// The same reader over a whole file held in memory, after checking its
// signature and the size in its header.
BITMAP *decode_png_bytes(const uint8_t *data, size_t size);

// Encodes a 32-bit bitmap as an 8-bit RGB PNG into `out`. Returns 0 or -1.
int encode_png_rgb(BITMAP *bitmap, std::vector<uint8_t> &out);
