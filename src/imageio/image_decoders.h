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
#include "imageio/png_decode.h"

int decode_bmp(const uint8_t *data, size_t size, PixelImage &out, ImageIntake *intake = nullptr);
int decode_tga(const uint8_t *data, size_t size, PixelImage &out, ImageIntake *intake = nullptr);
int decode_pcx(const uint8_t *data, size_t size, PixelImage &out, ImageIntake *intake = nullptr);
int decode_lbm(const uint8_t *data, size_t size, PixelImage &out, ImageIntake *intake = nullptr);
int decode_png(const uint8_t *data, size_t size, PixelImage &out, ImageIntake *intake = nullptr);
int decode_jpeg(const uint8_t *data, size_t size, PixelImage &out, ImageIntake *intake = nullptr);
int decode_gif(const uint8_t *data, size_t size, PixelImage &out, ImageIntake *intake = nullptr);

// A JPEG row by row, into the same kind of sink as decode_png_rows. With
// `cover_w` above 0 the file is decoded at the smallest DCT scale (n/8)
// whose size still covers cover_w x cover_h, so that a photograph costs
// memory for a few rows of its reduced size, not for its pixels. When
// `orientation` is given it receives the Exif orientation (1 to 8; 1 when
// the file has none) before the sink starts; the rows come as stored, and
// cover_w x cover_h is then the size as shown (a quarter turn swaps it).
int decode_jpeg_rows(const uint8_t *data, size_t size, int cover_w, int cover_h, const PngRowSink &sink,
                     int *orientation, ImageIntake *intake = nullptr);
