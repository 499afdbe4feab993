// CIE L*a*b* (D65) from 8-bit sRGB, and the colours the console shows in it.
// Everything is worked out with the four basic operations and square roots
// only (no library pow or cbrt), so that every machine computes the same
// values to the last bit.
#pragma once

#include <cstdint>

#include "color/shown_color.h"

// A point of CIELAB, or of Oklab (the same three coordinates).
struct LabColor {
  double l, a, b;
};
using Lab = LabColor;

// An 8-bit sRGB colour (0xAARRGGBB, alpha ignored) in CIE L*a*b*, D65.
LabColor lab_of(uint32_t color);

// L*a*b* of the colour the console shows for a 15-bit colour, from a table
// made once and then only read.
const LabColor &shown_lab(ShownColor bgr555);
// The whole table, indexed by the 15-bit colour, for loops that look up many.
const LabColor *shown_lab_table();

// The helpers the L*a*b* conversion is made of, for other colour spaces:
// an sRGB channel (0-255) in linear light, and the cube root of v >= 0.
double linear_light(unsigned channel);
double exact_cube_root(double v);
