// CIEDE2000 against the published test pairs of Sharma, Wu and Dalal (2005),
// and L*a*b* against values worked out from the sRGB and CIE definitions.

#include "color/ciede2000.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "core/pixel_image.h"

namespace {

struct Pair {
  LabColor first, second;
  double difference;
};

// The pairs and their CIEDE2000 values as published (4 decimals).
const Pair kSharmaPairs[] = {
    {{50.0000, 2.6772, -79.7751}, {50.0000, 0.0000, -82.7485}, 2.0425},
    {{50.0000, 3.1571, -77.2803}, {50.0000, 0.0000, -82.7485}, 2.8615},
    {{50.0000, 2.8361, -74.0200}, {50.0000, 0.0000, -82.7485}, 3.4412},
    {{50.0000, -1.3802, -84.2814}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, -1.1848, -84.8006}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, -0.9009, -85.5211}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, 0.0000, 0.0000}, {50.0000, -1.0000, 2.0000}, 2.3669},
    {{50.0000, -1.0000, 2.0000}, {50.0000, 0.0000, 0.0000}, 2.3669},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0009}, 7.1792},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0010}, 7.1792},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0011}, 7.2195},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0012}, 7.2195},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0009, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0010, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0011, -2.4900}, 4.7461},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 0.0000, -2.5000}, 4.3065},
    {{50.0000, 2.5000, 0.0000}, {73.0000, 25.0000, -18.0000}, 27.1492},
    {{50.0000, 2.5000, 0.0000}, {61.0000, -5.0000, 29.0000}, 22.8977},
    {{50.0000, 2.5000, 0.0000}, {56.0000, -27.0000, -3.0000}, 31.9030},
    {{50.0000, 2.5000, 0.0000}, {58.0000, 24.0000, 15.0000}, 19.4535},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.1736, 0.5854}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2972, 0.0000}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 1.8634, 0.5757}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2592, 0.3350}, 1.0000},
    {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
    {{63.0109, -31.0961, -5.8663}, {62.8187, -29.7946, -4.0864}, 1.2630},
    {{61.2901, 3.7196, -5.3901}, {61.4292, 2.2480, -4.9620}, 1.8731},
    {{35.0831, -44.1164, 3.7933}, {35.0232, -40.0716, 1.5901}, 1.8645},
    {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
    {{36.4612, 47.8580, 18.3852}, {36.2715, 50.5065, 21.2231}, 1.4146},
    {{90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
    {{90.9257, -0.5406, -0.9208}, {88.6381, -0.8985, -0.7239}, 1.5381},
    {{6.7747, -0.2908, -2.4247}, {5.8714, -0.0985, -2.2286}, 0.6377},
    {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
};

// The tolerance is half a unit of the fourth published decimal. Swapping the colours flips the
// sign of the lightness, chroma and hue terms together, which leaves their squares and the
// chroma-hue product unchanged, so both orders must give the same value.
TEST(Ciede2000, PublishedPairs) {
  int n = 0;
  for (const Pair &p : kSharmaPairs) {
    ++n;
    EXPECT_NEAR(ciede2000(p.first, p.second), p.difference, 5e-5) << "pair " << n;
    EXPECT_NEAR(ciede2000(p.second, p.first), p.difference, 5e-5) << "pair " << n << " swapped";
  }
}

// CIEDE2000 as the 2005 paper writes it, with the library's trigonometry:
// the independent reference for pairs the published ones do not reach.
double textbook_ciede2000(const LabColor &x, const LabColor &y) {
  const double pi = 3.14159265358979323846, deg = pi / 180;
  const double c1 = std::hypot(x.a, x.b), c2 = std::hypot(y.a, y.b);
  const double c7 = std::pow((c1 + c2) / 2, 7);
  // Stretches the a axis for weak colours: g is 0.5 when the mean chroma is 0 and falls towards 0
  // as it grows. Chroma and hue must then be taken again from the stretched a, with b left as it
  // was.
  const double g = 0.5 * (1 - std::sqrt(c7 / (c7 + std::pow(25.0, 7))));
  const double a1 = (1 + g) * x.a, a2 = (1 + g) * y.a;
  const double cp1 = std::hypot(a1, x.b), cp2 = std::hypot(a2, y.b);
  // Hue in degrees, with atan2's negative half moved up by a full turn: a = 0, b = -1 gives -90,
  // then 270. A gray has no direction and gets 0, which the mean hue below relies on.
  auto hue = [&](double b, double a) {
    if (a == 0 && b == 0) return 0.0;
    const double h = std::atan2(b, a) / deg;
    return h < 0 ? h + 360 : h;
  };
  const double h1 = hue(x.b, a1), h2 = hue(y.b, a2);
  // The hue difference goes the short way round: from 350 to 10 it is -340, corrected to 20. It
  // stays 0 if either colour is gray, since a gray has no hue to differ from.
  double dh = 0;
  if (cp1 * cp2 != 0) {
    dh = h2 - h1;
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
  }
  const double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(dh / 2 * deg);
  // With a gray in the pair the plain sum is already right, because the gray adds 0 and the other
  // colour's hue remains. Otherwise the mean lies on the shorter arc: 350 and 20 differ by 330 and
  // sum to 370, so the result is (370 - 360) / 2 = 5, not 185.
  double hm = h1 + h2;
  if (cp1 * cp2 != 0) {
    if (std::fabs(h1 - h2) <= 180) hm = (h1 + h2) / 2;
    else hm = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
  }
  const double t = 1 - 0.17 * std::cos((hm - 30) * deg) + 0.24 * std::cos(2 * hm * deg) +
                   0.32 * std::cos((3 * hm + 6) * deg) - 0.20 * std::cos((4 * hm - 63) * deg);
  const double lm = (x.l + y.l) / 2, cm = (cp1 + cp2) / 2;
  const double cm7 = std::pow(cm, 7);
  const double rc = 2 * std::sqrt(cm7 / (cm7 + std::pow(25.0, 7)));
  // The angle inside the sine peaks at 60 degrees when the mean hue is 275, so rt stays between
  // about -1.74 and 0. Being above -2, it cannot make the sum under the final square root
  // negative, apart from rounding.
  const double rt = -std::sin(2 * 30 * std::exp(-std::pow((hm - 275) / 25, 2)) * deg) * rc;
  const double l50 = (lm - 50) * (lm - 50);
  const double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50), sc = 1 + 0.045 * cm, sh = 1 + 0.015 * cm * t;
  const double fl = (y.l - x.l) / sl, fc = (cp2 - cp1) / sc, fh = dH / sh;
  return std::sqrt(fl * fl + fc * fc + fh * fh + rt * fc * fh);
}

TEST(Ciede2000, AgreesWithTheTextbookFormulaEverywhere) {
  // Random pairs, grays against colours, grays against grays, and hues
  // almost opposite on either side of the half turn.
  uint32_t state = 12345;
  // A fixed seed and 32-bit wraparound repeat the same sequence on every run. The low 8 bits are
  // dropped and the other 24 divided by 2^24, giving a fraction from 0 up to but not including 1.
  auto next = [&](double lo, double hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * ((state >> 8) / 16777216.0);
  };
  int n = 0;
  for (int i = 0; i < 4000; ++i) {
    LabColor x{next(0, 100), next(-100, 100), next(-110, 100)};
    LabColor y{next(0, 100), next(-100, 100), next(-110, 100)};
    // The three special cases never overlap: of 4000 pairs, 800 have a gray x, 400 are gray on
    // both sides, 800 are nearly opposite, and 2000 stay as drawn.
    if (i % 5 == 1) x.a = x.b = 0;
    if (i % 10 == 2) x.a = x.b = y.a = y.b = 0;
    if (i % 5 == 3) {
      // A negative factor turns x's hue by half a circle and scales its chroma by 0.2 to 3. The
      // jitter of up to 0.001 then tips the pair to one side or the other of 180 degrees, where
      // the mean hue jumps.
      const double k = -next(0.2, 3);
      y = LabColor{y.l, x.a * k + next(-1e-3, 1e-3), x.b * k + next(-1e-3, 1e-3)};
    }
    const double want = textbook_ciede2000(x, y);
    // The tolerance is absolute near zero and relative for large differences: a wanted value of 99
    // allows 1e-4.
    EXPECT_NEAR(ciede2000(x, y), want, 1e-6 * (1 + want)) << x.l << " " << x.a << " " << x.b << " / " << y.l << " "
                                                          << y.a << " " << y.b;
    ++n;
  }
  EXPECT_EQ(n, 4000);
}

TEST(Ciede2000, AgreesWithTheTextbookAllRoundTheHueCircle) {
  // Pairs whose mean hue sweeps the whole circle in steps of a tenth of a
  // degree: the blue rotation term switches on and off around 117 and 95
  // degrees (where (h - 275)^2 / 625 reaches 40) and peaks at 275, and the
  // mean hue wraps at 0 and 360.
  const double pi = 3.14159265358979323846;
  int n = 0;
  for (int tenth = 0; tenth < 3600; ++tenth) {
    const double h = tenth / 10.0 * pi / 180;
    for (const double chroma : {8.0, 35.0, 70.0}) {
      // Half the angle between the two hues, in radians: the pairs lie about 2.3 and 34 degrees
      // apart, centred on h before the a axis is stretched.
      for (const double spread : {0.02, 0.3}) {
        const LabColor x{50, chroma * std::cos(h - spread), chroma * std::sin(h - spread)};
        // The second chroma differs on purpose, 8 against 22 for instance. With equal chromas the
        // rotation term, a product of chroma and hue differences, would all but vanish and go
        // untested.
        const LabColor y{55, (1.5 * chroma + 10) * std::cos(h + spread), (1.5 * chroma + 10) * std::sin(h + spread)};
        const double want = textbook_ciede2000(x, y);
        // Stops at the first mismatch, as one wrong term could otherwise report thousands of
        // neighbouring hues.
        ASSERT_NEAR(ciede2000(x, y), want, 1e-6 * (1 + want)) << "hue " << tenth / 10.0 << ", chroma " << chroma;
        ++n;
      }
    }
  }
  EXPECT_EQ(n, 3600 * 6);
}

TEST(LabOf, WhiteBlackAndPrimaries) {
  struct Case {
    uint32_t color;
    LabColor lab;
  };
  // White and black by definition; the primaries from the sRGB matrix and
  // the D65 white, rounded to two decimals.
  const Case cases[] = {
      {make_rgb(255, 255, 255), {100.0, 0.0, 0.0}},
      {make_rgb(0, 0, 0), {0.0, 0.0, 0.0}},
      {make_rgb(255, 0, 0), {53.24, 80.09, 67.20}},
      {make_rgb(0, 255, 0), {87.73, -86.18, 83.18}},
      {make_rgb(0, 0, 255), {32.30, 79.19, -107.86}},
      {make_rgb(128, 128, 128), {53.59, 0.0, 0.0}},
  };
  for (const Case &c : cases) {
    const LabColor lab = lab_of(c.color);
    // The expected values are rounded to two decimals, so they can be off by 0.005 themselves; the
    // tolerance of 0.01 leaves room for that.
    EXPECT_NEAR(lab.l, c.lab.l, 0.01) << std::hex << c.color;
    EXPECT_NEAR(lab.a, c.lab.a, 0.01) << std::hex << c.color;
    EXPECT_NEAR(lab.b, c.lab.b, 0.01) << std::hex << c.color;
  }
}

TEST(ShownDifference, ColoursTheConsoleShowsAlikeAreZeroApart) {
  // 246 and 255 both become 31, so the console shows them as one.
  EXPECT_EQ(shown_difference(make_rgb(246, 0, 0), make_rgb(255, 0, 0)), 0.0);
  // Lightness 0 against 100 without chroma gives exactly 100, because the mean of 50 makes the
  // lightness weight 1. The bound of 90 only asks for a difference of that order.
  EXPECT_GT(shown_difference(make_rgb(0, 0, 0), make_rgb(255, 255, 255)), 90.0);
}

}  // namespace
