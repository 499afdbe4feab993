// One decoder per format. Each takes a whole file's bytes, checks every byte
// it uses, and fills `out` with the image's 32-bit colours (see
// core/pixel_image.h; transparency as settle_alpha in image_limits.h gives
// it). Returns 0, or -1 with `out` empty when the content is malformed in
// any way or uses a variant that is not read; `intake`, when given, then
// receives the reason, and on success what the file's transparency was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/pixel_image.h"
#include "imageio/image_limits.h"

int decode_bmp(const uint8_t *data, size_t size, PixelImage &out, ImageIntake *intake = nullptr);
int decode_tga(const uint8_t *data, size_t size, PixelImage &out, ImageIntake *intake = nullptr);
int decode_pcx(const uint8_t *data, size_t size, PixelImage &out, ImageIntake *intake = nullptr);
int decode_lbm(const uint8_t *data, size_t size, PixelImage &out, ImageIntake *intake = nullptr);
int decode_png(const uint8_t *data, size_t size, PixelImage &out, ImageIntake *intake = nullptr);
int decode_jpeg(const uint8_t *data, size_t size, PixelImage &out, ImageIntake *intake = nullptr);
int decode_gif(const uint8_t *data, size_t size, PixelImage &out, ImageIntake *intake = nullptr);
