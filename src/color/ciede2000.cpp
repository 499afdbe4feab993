#include "color/ciede2000.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180;

// e^x by halving the argument into a short series and squaring back.
double exp_of(double x) {
  int halvings = 0;
  while (x > 0.5 || x < -0.5) {
    x /= 2;
    ++halvings;
  }
  double term = 1, sum = 1;
  for (int n = 1; n < 17; ++n) {  // the next term is below 1e-18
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
    quadrant = static_cast<int>((x + kPi / 4) / (kPi / 2));
  } else if (x < -kPi / 4) {
    quadrant = -static_cast<int>((-x + kPi / 4) / (kPi / 2));
  }
  const double r = x - quadrant * (kPi / 2);
  const double r2 = r * r;
  double ss = 0, cc = 0, ts = r, tc = 1;
  for (int n = 0; n < 9; ++n) {  // the next term is below 1e-19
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

// The series' coefficients (-1)^n / (2n + 1), and sin's (-1)^n / (2n + 1)!,
// worked out by the compiler.
struct SeriesTable {
  double atan[11] = {};
  double sin[10] = {};
  double exp[10] = {};
  constexpr SeriesTable() {
    double factorial = 1;
    for (int n = 0; n < 11; ++n) atan[n] = (n % 2 == 0 ? 1.0 : -1.0) / (2 * n + 1);
    for (int n = 0; n < 10; ++n) {
      sin[n] = (n % 2 == 0 ? 1.0 : -1.0) / factorial;
      factorial *= (2 * n + 2) * (2 * n + 3);
    }
    factorial = 1;
    for (int n = 0; n < 10; ++n) {
      exp[n] = (n % 2 == 0 ? 1.0 : -1.0) / factorial;
      factorial *= n + 1;
    }
  }
};
constexpr SeriesTable kSeries;

// e^(-n/8) for n = 0..327, by halvings of the series and squaring back.
struct ExpTable {
  double value[328] = {};
  ExpTable() {
    for (int n = 0; n < 328; ++n) value[n] = exp_of(-n / 8.0);
  }
};
const ExpTable &exp_table() {
  static const ExpTable table;
  return table;
}

// e^-t for 0 <= t < 41: e^(-n/8) from the table times e^-f, f < 1/8, by
// ten terms of the series (the next is below 3e-17).
double exp_negative(double t) {
  const int n = static_cast<int>(t * 8);
  const double f = t - n / 8.0;
  double sum = 0;
  for (int k = 9; k >= 0; --k) sum = sum * f + kSeries.exp[k];
  return exp_table().value[n] * sum;
}

// sin x for 0 <= x <= pi/3, by ten terms of the series (the next is below
// 1e-19).
double sin_small(double x) {
  const double x2 = x * x;
  double sum = 0;
  for (int k = 9; k >= 0; --k) sum = sum * x2 + kSeries.sin[k];
  return x * sum;
}

// atan of |x| <= 1: two argument halvings, then the series.
double atan_small(double x) {
  for (int i = 0; i < 2; ++i) x = x / (1 + std::sqrt(1 + x * x));
  const double x2 = x * x;
  double sum = 0;
  for (int n = 10; n >= 0; --n) sum = sum * x2 + kSeries.atan[n];  // |x| <= tan(pi/16): the next term is below 1e-17
  return 4 * x * sum;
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

// cos and sin of the constant angles of the T term and of the blue
// rotation's centre, in degrees.
struct AngleTable {
  double c30, s30, c6, s6, c63, s63, c275, s275;
  AngleTable() {
    sin_cos(275 * kDegree, s275, c275);
    sin_cos(30 * kDegree, s30, c30);
    sin_cos(6 * kDegree, s6, c6);
    sin_cos(63 * kDegree, s63, c63);
  }
};
const AngleTable &angle_table() {
  static const AngleTable table;
  return table;
}

// The blue rotation's sine, sin(60 e^-((h - 275) / 25)^2) with angles in
// degrees, for the mean hue h given by its cosine and sine; h - 275 runs
// from -275 to 85. The rotation only acts around blue: where (h - 275)^2 /
// 625 is 40 or more, e^-40 < 5e-18 and it is left out, without an arc
// tangent where the hue is clearly that far.
double rotation_sine(double c, double s, const AngleTable &k) {
  // cos and sin of h - 275: the mean hue turned back by 275 degrees.
  const double cf = c * k.c275 + s * k.s275, sf = s * k.c275 - c * k.s275;
  if ((sf > 0 && cf < 0.08) || cf < -0.93) return 0;  // beyond 85.4 degrees, or 158.4 either way
  double phi = hue_degrees(sf, cf);
  if (phi >= 85) phi -= 360;
  const double q = phi / 25;
  if (q * q >= 40) return 0;
  return sin_small(2 * 30 * exp_negative(q * q) * kDegree);
}

}  // namespace

// The hue angles are handled as vectors where that is exact: the hue
// difference term from the cross and dot products, the mean hue's sine and
// cosine from the bisector of the two hue directions; only the mean hue's
// angle from blue itself (for the rotation term, near blue) takes an arc
// tangent.
double ciede2000(const LabColor &x, const LabColor &y) {
  const double c1 = std::sqrt(x.a * x.a + x.b * x.b), c2 = std::sqrt(y.a * y.a + y.b * y.b);
  const double c_mean7 = pow7((c1 + c2) / 2);
  const double g = 0.5 * (1 - std::sqrt(c_mean7 / (c_mean7 + 6103515625.0)));  // 25^7
  const double a1 = (1 + g) * x.a, a2 = (1 + g) * y.a;
  const double cp1 = std::sqrt(a1 * a1 + x.b * x.b), cp2 = std::sqrt(a2 * a2 + y.b * y.b);

  const double dl = y.l - x.l, dc = cp2 - cp1;
  const double product = cp1 * cp2;
  // dH' = 2 sqrt(C1' C2') sin(dh'/2): its square is 2 (C1'C2' - a1'a2' - b1 b2),
  // its sign the sign of the hue turn from the first to the second.
  double dhh = 0;
  double hm_cos = 1, hm_sin = 0;
  if (product != 0) {
    const double dot = a1 * a2 + x.b * y.b, cross = a1 * y.b - x.b * a2;
    const double q = 2 * (product - dot);
    dhh = q > 0 ? std::sqrt(q) : 0;
    if (cross < 0) dhh = -dhh;
    // The mean hue lies on the bisector of the shorter arc between the hues.
    const double ux = a1 / cp1 + a2 / cp2, uy = x.b / cp1 + y.b / cp2;
    const double len = std::sqrt(ux * ux + uy * uy);
    if (len > 1e-9) {
      hm_cos = ux / len;
      hm_sin = uy / len;
    } else {
      // Opposite hues: the mean of the two angles, as the formula has it.
      const double h1 = hue_degrees(x.b, a1), h2 = hue_degrees(y.b, a2);
      sin_cos((h1 + h2) / 2 * kDegree, hm_sin, hm_cos);
    }
  } else if (cp1 != 0 || cp2 != 0) {
    // One colour is gray: the mean hue is the other's.
    const double ha = cp1 != 0 ? a1 : a2, hb = cp1 != 0 ? x.b : y.b, hc = cp1 != 0 ? cp1 : cp2;
    hm_cos = ha / hc;
    hm_sin = hb / hc;
  }
  // T = 1 - 0.17 cos(h - 30) + 0.24 cos(2h) + 0.32 cos(3h + 6) - 0.20 cos(4h - 63),
  // with the multiple angles worked out from cos h and sin h.
  const AngleTable &k = angle_table();
  const double c = hm_cos, s = hm_sin;
  const double c2h = c * c - s * s, s2h = 2 * s * c;
  const double c3h = c2h * c - s2h * s, s3h = s2h * c + c2h * s;
  const double c4h = c2h * c2h - s2h * s2h, s4h = 2 * s2h * c2h;
  const double t = 1 - 0.17 * (c * k.c30 + s * k.s30) + 0.24 * c2h + 0.32 * (c3h * k.c6 - s3h * k.s6) -
                   0.20 * (c4h * k.c63 + s4h * k.s63);
  const double lm = (x.l + y.l) / 2, cm = (cp1 + cp2) / 2;
  const double cm7 = pow7(cm);
  const double rc = 2 * std::sqrt(cm7 / (cm7 + 6103515625.0));
  const double s_rot = rotation_sine(c, s, k);
  const double l50 = (lm - 50) * (lm - 50);
  const double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50);
  const double sc = 1 + 0.045 * cm;
  const double sh = 1 + 0.015 * cm * t;
  const double rt = -s_rot * rc;
  const double fl = dl / sl, fc = dc / sc, fh = dhh / sh;
  return std::sqrt(fl * fl + fc * fc + fh * fh + rt * fc * fh);
}

double shown_difference(uint32_t first, uint32_t second) {
  return ciede2000(shown_lab(convert_color(first)), shown_lab(convert_color(second)));
}
