// Writing pictures as PNG with libpng, into memory; the caller writes the
// bytes with the safe file writer.
#pragma once

#include <cstdint>
#include <vector>

#include "core/pixel_image.h"

// Encodes an image as an 8-bit RGB PNG (alpha bits dropped). Returns 0 or -1.
int encode_png_rgb(const PixelImage &image, std::vector<uint8_t> &out);

// Encodes an image as an indexed PNG whose palette holds its colours in
// order of first sight (alpha bits dropped): 4 bits a pixel for up to 16
// colours, 8 bits for up to 256. Returns 0, or -1 when the image has more
// than 256 colours or cannot be encoded.
int encode_png_indexed(const PixelImage &image, std::vector<uint8_t> &out);
