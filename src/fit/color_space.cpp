#include "fit/color_space.h"

#include <cmath>
#include <vector>

#include "core/pixel_image.h"
#include "skinfile/color_convert.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Cube root by Newton's method from above; a fixed number of steps, so the
// result never depends on a library's rounding.
double cube_root(double v) {
  if (v <= 0) return 0;
  double y = v > 1 ? v : 1;
  for (int i = 0; i < 80; ++i) {
    const double next = (2 * y + v / (y * y)) / 3;
    if (next >= y) break;
    y = next;
  }
  return y;
}

// Fifth root, the same way.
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

// sRGB channel (0-255) to linear light: x^2.4 as x^2 times the fifth root
// of x^2.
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

// e^x by halving the argument into a short series and squaring back.
double exp_of(double x) {
  int halvings = 0;
  while (x > 0.5 || x < -0.5) {
    x /= 2;
    ++halvings;
  }
  double term = 1, sum = 1;
  for (int n = 1; n < 20; ++n) {
    term = term * x / n;
    sum += term;
  }
  for (int i = 0; i < halvings; ++i) sum *= sum;
  return sum;
}

// sin and cos of an angle in radians, reduced to [-pi/4, pi/4].
void sin_cos(double x, double &s, double &c) {
  const double turn = 2 * kPi;
  while (x > kPi) x -= turn;
  while (x < -kPi) x += turn;
  int quadrant = 0;
  if (x > kPi / 4) {
    const double q = (x + kPi / 4) / (kPi / 2);
    quadrant = static_cast<int>(q);
  } else if (x < -kPi / 4) {
    const double q = (-x + kPi / 4) / (kPi / 2);
    quadrant = -static_cast<int>(q);
  }
  const double r = x - quadrant * (kPi / 2);
  const double r2 = r * r;
  double ss = 0, cc = 0, ts = r, tc = 1;
  for (int n = 0; n < 12; ++n) {
    ss += ts;
    cc += tc;
    ts = -ts * r2 / ((2 * n + 2) * (2 * n + 3));
    tc = -tc * r2 / ((2 * n + 1) * (2 * n + 2));
  }
  switch (((quadrant % 4) + 4) % 4) {
    case 0: s = ss; c = cc; break;
    case 1: s = cc; c = -ss; break;
    case 2: s = -ss; c = -cc; break;
    default: s = -cc; c = ss; break;
  }
}

double cos_of(double x) {
  double s, c;
  sin_cos(x, s, c);
  return c;
}

// atan of |x| <= 1: two argument halvings, then the series.
double atan_small(double x) {
  for (int i = 0; i < 2; ++i) x = x / (1 + std::sqrt(1 + x * x));
  const double x2 = x * x;
  double term = x, sum = 0;
  for (int n = 0; n < 14; ++n) {
    sum += term / (2 * n + 1);
    term = -term * x2;
  }
  return 4 * sum;
}

// The angle of (x, y) in degrees, 0 to 360.
double hue_degrees(double y, double x) {
  if (x == 0 && y == 0) return 0;
  double angle;
  if (std::fabs(x) >= std::fabs(y)) {
    angle = atan_small(y / x);
    if (x < 0) angle += y >= 0 ? kPi : -kPi;
  } else {
    angle = (y > 0 ? kPi / 2 : -kPi / 2) - atan_small(x / y);
  }
  double degrees = angle * 180 / kPi;
  if (degrees < 0) degrees += 360;
  if (degrees >= 360) degrees -= 360;
  return degrees;
}

double pow7(double x) {
  const double x2 = x * x;
  return x2 * x2 * x2 * x;
}

struct ShownTables {
  std::vector<Lab> oklab;
  std::vector<Lab> cielab;
  ShownTables() : oklab(32768), cielab(32768) {
    for (unsigned c = 0; c < 32768; ++c) {
      const uint32_t rgb = widen_color(static_cast<uint16_t>(c));
      oklab[c] = oklab_of(rgb);
      cielab[c] = cielab_of(rgb);
    }
  }
};
const ShownTables &shown_tables() {
  static const ShownTables tables;
  return tables;
}

double lab_f(double t) {
  const double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
  return t > e ? cube_root(t) : (k * t + 16) / 116;
}

}  // namespace

Lab oklab_of(uint32_t rgb) {
  const LinearTable &lin = linear_table();
  const double r = lin.value[red_of(rgb)], g = lin.value[green_of(rgb)], b = lin.value[blue_of(rgb)];
  const double l = cube_root(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = cube_root(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = cube_root(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  Lab out;
  out.l = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
  out.a = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
  out.b = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
  return out;
}

Lab cielab_of(uint32_t rgb) {
  const LinearTable &lin = linear_table();
  const double r = lin.value[red_of(rgb)], g = lin.value[green_of(rgb)], b = lin.value[blue_of(rgb)];
  // sRGB to XYZ, relative to the D65 white.
  const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
  const double fx = lab_f(x), fy = lab_f(y), fz = lab_f(z);
  Lab out;
  out.l = 116 * fy - 16;
  out.a = 500 * (fx - fy);
  out.b = 200 * (fy - fz);
  return out;
}

double ciede2000(const Lab &x, const Lab &y) {
  const double deg = kPi / 180;
  const double c1 = std::sqrt(x.a * x.a + x.b * x.b), c2 = std::sqrt(y.a * y.a + y.b * y.b);
  const double c_mean7 = pow7((c1 + c2) / 2);
  const double g = 0.5 * (1 - std::sqrt(c_mean7 / (c_mean7 + 6103515625.0)));  // 25^7
  const double a1 = (1 + g) * x.a, a2 = (1 + g) * y.a;
  const double cp1 = std::sqrt(a1 * a1 + x.b * x.b), cp2 = std::sqrt(a2 * a2 + y.b * y.b);
  const double h1 = cp1 == 0 ? 0 : hue_degrees(x.b, a1);
  const double h2 = cp2 == 0 ? 0 : hue_degrees(y.b, a2);

  const double dl = y.l - x.l, dc = cp2 - cp1;
  double dh = 0;
  if (cp1 * cp2 != 0) {
    dh = h2 - h1;
    if (dh > 180) dh -= 360;
    else if (dh < -180) dh += 360;
  }
  double s_half, c_half;
  sin_cos(dh * deg / 2, s_half, c_half);
  const double dhh = 2 * std::sqrt(cp1 * cp2) * s_half;

  const double lm = (x.l + y.l) / 2, cm = (cp1 + cp2) / 2;
  double hm = h1 + h2;
  if (cp1 * cp2 != 0) {
    if (std::fabs(h1 - h2) <= 180) hm = (h1 + h2) / 2;
    else if (h1 + h2 < 360) hm = (h1 + h2 + 360) / 2;
    else hm = (h1 + h2 - 360) / 2;
  }
  const double t = 1 - 0.17 * cos_of((hm - 30) * deg) + 0.24 * cos_of(2 * hm * deg) +
                   0.32 * cos_of((3 * hm + 6) * deg) - 0.20 * cos_of((4 * hm - 63) * deg);
  const double q = (hm - 275) / 25;
  const double d_theta = 30 * exp_of(-q * q);
  const double cm7 = pow7(cm);
  const double rc = 2 * std::sqrt(cm7 / (cm7 + 6103515625.0));
  const double l50 = (lm - 50) * (lm - 50);
  const double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50);
  const double sc = 1 + 0.045 * cm;
  const double sh = 1 + 0.015 * cm * t;
  double s_rot, c_rot;
  sin_cos(2 * d_theta * deg, s_rot, c_rot);
  const double rt = -s_rot * rc;
  const double fl = dl / sl, fc = dc / sc, fh = dhh / sh;
  return std::sqrt(fl * fl + fc * fc + fh * fh + rt * fc * fh);
}

uint32_t shown_color(uint16_t bgr555) { return widen_color(bgr555); }
const Lab &shown_oklab(uint16_t bgr555) { return shown_tables().oklab[bgr555 & 0x7FFF]; }
const Lab &shown_cielab(uint16_t bgr555) { return shown_tables().cielab[bgr555 & 0x7FFF]; }
