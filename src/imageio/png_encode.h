// Writing pictures as PNG into memory: our own chunks and filters, the
// image data compressed by libdeflate. The caller writes the bytes with the
// safe file writer. Alpha bits are dropped: every picture is opaque.
#pragma once

#include <cstdint>
#include <vector>

#include "core/pixel_image.h"

// Encodes an image in the smallest plain form that holds it exactly: an
// indexed PNG when at most 256 colours (see encode_png_indexed), else an
// 8-bit RGB PNG (see encode_png_rgb). Every picture the tools write goes
// through here. Returns 0 or -1.
int encode_png(const PixelImage &image, std::vector<uint8_t> &out);

// Encodes an image as an 8-bit RGB PNG, one filter for every row, the one
// that suits the image best. Returns 0 or -1.
int encode_png_rgb(const PixelImage &image, std::vector<uint8_t> &out);

// Encodes an image as an indexed PNG whose palette holds its colours in
// order of first sight: 4 bits a pixel for up to 16 colours, 8 bits for up
// to 256, rows unfiltered. Returns 0, or -1 when the image has more than
// 256 colours or cannot be encoded.
int encode_png_indexed(const PixelImage &image, std::vector<uint8_t> &out);

// Encodes a picture drawn in palette indices (each pixel an index below
// `count` into `palette`, at most 256 colours) as an indexed PNG with that
// palette as it stands, the same forms as encode_png_indexed. A picture
// drawn this way needs no search for its colours. Returns 0, or -1 when an
// index lies outside the palette or the picture cannot be encoded.
int encode_png_palette(const PixelImage &indices, const uint32_t *palette, int count, std::vector<uint8_t> &out);
