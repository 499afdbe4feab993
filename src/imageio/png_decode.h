// Reading a PNG row by row: the same reader as decode_png (image_decoders.h),
// with each row handed to the caller instead of kept, so that a large
// picture can be reduced as it is read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imageio/image_limits.h"

// Where the rows go. `start` is called once with the image's size before
// any row; `row` then once for each row, top first, with `width` pixels
// exactly as decode_png would give them (transparency settled). For an
// interlaced file the rows come after its last pass. Either returning
// non-zero stops the reading.
struct PngRowSink {
  void *context = nullptr;
  int (*start)(void *context, int width, int height) = nullptr;
  int (*row)(void *context, int y, const uint32_t *pixels) = nullptr;
};

// Reads the PNG of `data` into `sink`. Returns 0 when every row was
// delivered and the file is whole, else -1: with the reason in `intake`
// when the file is refused, without one when the sink stopped. A file can
// be refused after some rows were delivered (a pixel naming an entry past
// the palette), so the caller keeps nothing it built from a refused file.
// On success `intake` receives what decode_png records of transparency.
int decode_png_rows(const uint8_t *data, size_t size, const PngRowSink &sink, ImageIntake *intake = nullptr);
