// Colour spaces for fitting: Oklab for the search, and the 32768 colours the
// console shows in Oklab and CIELAB. CIELAB and CIEDE2000, the reported
// error, come from skinfile/color_difference, as dravik-check uses them.
#pragma once

#include <cstdint>

#include "skinfile/color_difference.h"

// A point of Oklab or of CIELAB.
using Lab = LabColor;

// Oklab of an 8-bit sRGB colour (alpha bits ignored), computed with the
// same exact roots as CIELAB.
Lab oklab_of(uint32_t rgb);
inline Lab cielab_of(uint32_t rgb) { return lab_of(rgb); }

// The Oklab and CIELAB forms of the colour the console shows for a 15-bit
// colour, from tables made on first use.
const Lab &shown_oklab(uint16_t bgr555);
inline const Lab &shown_cielab(uint16_t bgr555) { return shown_lab(bgr555); }

// Squared distance of two points of one space.
inline double oklab_distance2(const Lab &x, const Lab &y) {
  const double dl = x.l - y.l, da = x.a - y.a, db = x.b - y.b;
  return dl * dl + da * da + db * db;
}
