/*
 * Measures how different two colours look once the console's conversion has been applied.
 * shown_difference sends each colour through convert_color and widen_color, lab_of turns the
 * results into L*a*b*, and ciede2000 compares the pair. Nothing is kept between calls, so lab_of
 * and ciede2000 also work alone on colours that skip the console step.
 */
#include "skinfile/color_difference.h"

#include <cmath>

#include "core/pixel_image.h"
#include "skinfile/color_convert.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double linear(unsigned channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Below (6/29)^3, about 0.0089, a straight line replaces the cube root, whose slope grows without
// bound near 0. Both branches give 6/29 at the joint, and t = 0 gives 4/29, so black gets L = 116
// * 4/29 - 16 = 0.
double lab_f(double t) {
  const double delta = 6.0 / 29.0;
  return t > delta * delta * delta ? std::cbrt(t) : t / (3 * delta * delta) + 4.0 / 29.0;
}

double degrees(double radians) { return radians * 180.0 / kPi; }
double radians(double degrees_value) { return degrees_value * kPi / 180.0; }

}  // namespace

LabColor lab_of(uint32_t color) {
  const double r = linear(red_of(color)), g = linear(green_of(color)), b = linear(blue_of(color));
  // sRGB to XYZ, then relative to the D65 white.
  const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
  const double fx = lab_f(x), fy = lab_f(y), fz = lab_f(z);
  return LabColor{116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double ciede2000(const LabColor &x, const LabColor &y) {
  const double c1 = std::hypot(x.a, x.b), c2 = std::hypot(y.a, y.b);
  const double c_mean = (c1 + c2) / 2;
  const double c7 = std::pow(c_mean, 7);
  // Near grey g approaches 0.5 and stretches a by up to half; for strong colours it falls towards
  // 0.
  const double g = 0.5 * (1 - std::sqrt(c7 / (c7 + std::pow(25.0, 7))));
  const double a1 = (1 + g) * x.a, a2 = (1 + g) * y.a;
  const double cp1 = std::hypot(a1, x.b), cp2 = std::hypot(a2, y.b);
  auto hue = [](double b, double a) {
    if (a == 0 && b == 0) return 0.0;
    const double h = degrees(std::atan2(b, a));
    return h < 0 ? h + 360 : h;
  };
  const double hp1 = hue(x.b, a1), hp2 = hue(y.b, a2);

  const double dl = y.l - x.l;
  const double dc = cp2 - cp1;
  double dh = 0;
  // The hue difference goes the short way round: from 350 to 10 is -340, which becomes 20. If
  // either colour has no chroma there is no hue to compare, and dh stays 0.
  if (cp1 * cp2 != 0) {
    dh = hp2 - hp1;
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
  }
  const double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(radians(dh / 2));

  const double l_mean = (x.l + y.l) / 2;
  const double cp_mean = (cp1 + cp2) / 2;
  // The mean must lie on the same short arc: 350 and 10 sum to 360, and (360 - 360) / 2 gives 0
  // where a plain average would give 180. A colour without chroma has hue 0, so the undivided sum
  // is the other colour's hue.
  double hp_mean = hp1 + hp2;
  if (cp1 * cp2 != 0) {
    if (std::fabs(hp1 - hp2) <= 180) {
      hp_mean /= 2;
    } else {
      hp_mean = hp1 + hp2 < 360 ? (hp1 + hp2 + 360) / 2 : (hp1 + hp2 - 360) / 2;
    }
  }
  const double t = 1 - 0.17 * std::cos(radians(hp_mean - 30)) + 0.24 * std::cos(radians(2 * hp_mean)) +
                   0.32 * std::cos(radians(3 * hp_mean + 6)) - 0.20 * std::cos(radians(4 * hp_mean - 63));
  const double d_theta = 30 * std::exp(-std::pow((hp_mean - 275) / 25, 2));
  const double cp7 = std::pow(cp_mean, 7);
  const double rc = 2 * std::sqrt(cp7 / (cp7 + std::pow(25.0, 7)));
  const double l50 = (l_mean - 50) * (l_mean - 50);
  const double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50);
  const double sc = 1 + 0.045 * cp_mean;
  const double sh = 1 + 0.015 * cp_mean * t;
  const double rt = -std::sin(radians(2 * d_theta)) * rc;
  const double tl = dl / sl, tc = dc / sc, th = dH / sh;
  return std::sqrt(tl * tl + tc * tc + th * th + rt * tc * th);
}

uint32_t shown_color(uint32_t color) { return widen_color(convert_color(color)); }

double shown_difference(uint32_t first, uint32_t second) {
  return ciede2000(lab_of(shown_color(first)), lab_of(shown_color(second)));
}
