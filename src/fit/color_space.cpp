/*
 * Computes Oklab from linear light through two matrices with cube roots between them, and keeps a
 * table of the results for all 32768 console colours.
 */
#include "fit/color_space.h"

#include <vector>

#include "core/pixel_image.h"
#include "skinfile/color_convert.h"

namespace {

struct ShownOklab {
  std::vector<Lab> oklab;
  ShownOklab() : oklab(32768) {
    for (unsigned c = 0; c < 32768; ++c) oklab[c] = oklab_of(widen_color(static_cast<uint16_t>(c)));
  }
};
const ShownOklab &shown_oklab_table() {
  // Built on the first call only; later calls return the same table, so references into it stay
  // valid.
  static const ShownOklab table;
  return table;
}

}  // namespace

Lab oklab_of(uint32_t rgb) {
  const double r = linear_light(red_of(rgb)), g = linear_light(green_of(rgb)), b = linear_light(blue_of(rgb));
  const double l = exact_cube_root(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = exact_cube_root(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = exact_cube_root(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  Lab out;
  out.l = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
  out.a = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
  out.b = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
  return out;
}

// Bit 15 is ignored: 0xFFFF and 0x7FFF both read entry 32767.
const Lab &shown_oklab(uint16_t bgr555) { return shown_oklab_table().oklab[bgr555 & 0x7FFF]; }
