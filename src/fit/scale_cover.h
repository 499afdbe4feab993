// Scaling a picture to cover a size, centred, cropping what is left over.
#pragma once

#include "core/pixel_image.h"

// Fills `out` (width x height) with `in` scaled by the least factor that
// covers the size, centred, each pixel the area-weighted mean of the source
// pixels it covers. An image with alpha keeps it: a pixel is fully
// transparent only where everything it covers is. Returns 0 or -1.
int scale_to_cover(const PixelImage &in, int width, int height, PixelImage &out);
