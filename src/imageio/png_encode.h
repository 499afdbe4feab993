// Writing pictures as PNG with libpng, into memory; the caller writes the
// bytes with the safe file writer.
#pragma once

#include <cstdint>
#include <vector>

#include "core/pixel_image.h"

// Encodes an image as an 8-bit RGB PNG (alpha bits dropped). Returns 0 or -1.
int encode_png_rgb(const PixelImage &image, std::vector<uint8_t> &out);
