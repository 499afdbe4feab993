// How far apart two colours look: CIE L*a*b* from 8-bit sRGB (D65), and the
// CIEDE2000 colour difference between two L*a*b* colours, for reports and
// for fitting pictures, both speaking of colours as the console shows them.
// Everything is worked out with the four basic operations and square roots
// only (no library pow, cbrt, sin or atan), so that every machine computes
// the same values to the last bit.
#pragma once

#include <cstdint>

struct LabColor {
  double l, a, b;
};

// An 8-bit sRGB colour (0xAARRGGBB, alpha ignored) in CIE L*a*b*, D65.
LabColor lab_of(uint32_t color);

// The CIEDE2000 difference of two L*a*b* colours (kL = kC = kH = 1).
double ciede2000(const LabColor &x, const LabColor &y);

// A colour as the console shows it: through the brightening curve to 15 bits,
// then widened back to 8 bits a channel.
uint32_t shown_color(uint32_t color);

// L*a*b* of the colour the console shows for a 15-bit colour, from a table
// made on first use.
const LabColor &shown_lab(uint16_t bgr555);

// CIEDE2000 between two colours as the console shows them.
double shown_difference(uint32_t first, uint32_t second);

// The helpers the L*a*b* conversion is made of, for other colour spaces:
// an sRGB channel (0-255) in linear light, and the cube root of v >= 0.
double linear_light(unsigned channel);
double exact_cube_root(double v);
