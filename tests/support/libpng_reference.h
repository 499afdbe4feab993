// libpng's reading of a PNG, as the reference for the project's own reader
// (see libpng_reference.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/pixel_image.h"
#include "imageio/image_limits.h"

namespace testing_support {

// Decodes a whole PNG held in memory through libpng into `out`, pixels as
// the project's reader gives them. Returns 0, or -1 with `out` empty and
// the reason in `intake` when given.
int libpng_decode_png(const uint8_t *data, size_t size, PixelImage &out, ImageIntake *intake = nullptr);

}  // namespace testing_support
