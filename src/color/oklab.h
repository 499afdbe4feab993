// Oklab, both ways, for the fitter's search: a space where straight lines
// and distances follow what the eye sees closely enough for k-means, and
// the colours the console shows in it.
#pragma once

#include <cstdint>

#include "color/cielab.h"
#include "color/shown_color.h"

// Oklab of an 8-bit sRGB colour (alpha bits ignored), computed with the
// same exact roots as CIELAB.
Lab oklab_of(uint32_t rgb);

// An Oklab point back in linear-light sRGB (unclamped: points outside the
// gamut give values below 0 or above 1).
struct LinearRgb {
  double r, g, b;
};
LinearRgb linear_of_oklab(const Lab &p);

// The Oklab form of the colour the console shows for a 15-bit colour, from
// a table made once and then only read.
const Lab &shown_oklab(ShownColor bgr555);
// The whole table, indexed by the 15-bit colour, for loops that look up many.
const Lab *shown_oklab_table();

// Squared distance of two points of one space.
inline double oklab_distance2(const Lab &x, const Lab &y) {
  const double dl = x.l - y.l, da = x.a - y.a, db = x.b - y.b;
  return dl * dl + da * da + db * db;
}

// The shown 15-bit colour nearest to an Oklab point (never `excluded`, a
// 15-bit colour or -1).
ShownColor nearest_shown(double l, double a, double b, int excluded = -1);
