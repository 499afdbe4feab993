// Laying a compiled skin out in the skin file's format (skin_format.h).
#pragma once

#include <cstdint>

#include "core/pixel_image.h"
#include "core/skin_build.h"
#include "prepare/color_sets.h"

// Packs a width x height rectangle of index pixels at 4 bits a pixel (the
// low four bits of each pixel value). Width must be even. Returns the number
// of bytes written, width * height / 2.
int pack_tiles_4bpp(const PixelImage &image, uint8_t *out, int x, int y, int width, int height);

// Lays the whole skin file out in build.image, each index pixel through
// `map` (by its region) when one is given. Returns its length, 22952.
int build_skin_image(SkinBuild &build, const IndexMap *map = nullptr);
