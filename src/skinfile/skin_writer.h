// Laying a compiled skin out in the skin file's format (skin_format.h).
#pragma once

#include <cstdint>

#include "core/pixel_image.h"
#include "core/skin_build.h"
#include "prepare/color_sets.h"

// Lays the whole skin file out in build.image, each index pixel through
// `map` (by its region) when one is given. Returns its length, 22952.
int build_skin_image(SkinBuild &build, const IndexMap *map = nullptr);
