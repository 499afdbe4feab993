// Colour spaces for fitting: Oklab for the search, CIELAB and CIEDE2000 for
// the reported error, and the 32768 colours the console shows. Everything
// is worked out with the four basic operations and square roots only, so
// that every machine computes the same values to the last bit.
#pragma once

#include <cstdint>

struct Lab {
  double l = 0, a = 0, b = 0;
};

// Oklab and CIELAB (D65) of an 8-bit sRGB colour (alpha bits ignored).
Lab oklab_of(uint32_t rgb);
Lab cielab_of(uint32_t rgb);

// CIEDE2000 colour difference with kL = kC = kH = 1.
double ciede2000(const Lab &x, const Lab &y);

// The colour the console shows for a 15-bit colour, and its Oklab and
// CIELAB forms, from tables made on first use.
uint32_t shown_color(uint16_t bgr555);
const Lab &shown_oklab(uint16_t bgr555);
const Lab &shown_cielab(uint16_t bgr555);

// Squared Oklab distance.
inline double oklab_distance2(const Lab &x, const Lab &y) {
  const double dl = x.l - y.l, da = x.a - y.a, db = x.b - y.b;
  return dl * dl + da * da + db * db;
}
