// One decoder per format. Each takes a whole file's bytes, checks every byte
// it uses, and fills `out` with the image's 32-bit colours (see
// core/pixel_image.h). Returns 0, or -1 with `out` empty when the content is
// malformed in any way or uses a variant that is not read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/pixel_image.h"

int decode_bmp(const uint8_t *data, size_t size, PixelImage &out);
int decode_tga(const uint8_t *data, size_t size, PixelImage &out);
int decode_pcx(const uint8_t *data, size_t size, PixelImage &out);
int decode_lbm(const uint8_t *data, size_t size, PixelImage &out);
int decode_png(const uint8_t *data, size_t size, PixelImage &out);
int decode_jpeg(const uint8_t *data, size_t size, PixelImage &out);
