#include "color/cielab.h"

#include <vector>

#include "core/pixel_image.h"

namespace {

// Fifth root by Newton's method from above; a fixed number of steps at
// most, so the result never depends on a library's rounding.
double fifth_root(double v) {
  if (v <= 0) return 0;
  double y = v > 1 ? v : 1;
  for (int i = 0; i < 200; ++i) {
    const double y2 = y * y;
    const double next = (4 * y + v / (y2 * y2)) / 5;
    if (next >= y) break;
    y = next;
  }
  return y;
}

// sRGB channel to linear light: x^2.4 as x^2 times the fifth root of x^2.
double linear_of(unsigned v) {
  const double c = v / 255.0;
  if (c <= 0.04045) return c / 12.92;
  const double x = (c + 0.055) / 1.055;
  return x * x * fifth_root(x * x);
}

struct LinearTable {
  double value[256];
  LinearTable() {
    for (unsigned v = 0; v < 256; ++v) value[v] = linear_of(v);
  }
};
const LinearTable &linear_table() {
  static const LinearTable table;
  return table;
}

double lab_f(double t) {
  const double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
  return t > e ? exact_cube_root(t) : (k * t + 16) / 116;
}

struct ShownLabTable {
  std::vector<LabColor> lab;
  ShownLabTable() : lab(32768) {
    for (unsigned c = 0; c < 32768; ++c) lab[c] = lab_of(widen_color(static_cast<ShownColor>(c)));
  }
};
const ShownLabTable &lab_table() {
  static const ShownLabTable table;
  return table;
}

}  // namespace

double linear_light(unsigned channel) { return linear_table().value[channel & 0xFF]; }

// Newton's method from above, stopping when it no longer descends.
double exact_cube_root(double v) {
  if (v <= 0) return 0;
  double y = v > 1 ? v : 1;
  for (int i = 0; i < 80; ++i) {
    const double next = (2 * y + v / (y * y)) / 3;
    if (next >= y) break;
    y = next;
  }
  return y;
}

LabColor lab_of(uint32_t color) {
  const LinearTable &lin = linear_table();
  const double r = lin.value[red_of(color)], g = lin.value[green_of(color)], b = lin.value[blue_of(color)];
  // sRGB to XYZ, then relative to the D65 white.
  const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
  const double fx = lab_f(x), fy = lab_f(y), fz = lab_f(z);
  return LabColor{116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

const LabColor &shown_lab(ShownColor bgr555) { return lab_table().lab[bgr555 & 0x7FFF]; }

const LabColor *shown_lab_table() { return lab_table().lab.data(); }
