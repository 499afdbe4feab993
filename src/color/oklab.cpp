/*
 * Converts colours to Oklab and back, and searches the console's 32768 colours for the one closest
 * to a point. Two tables, each built on first use through oklab_of, hold the Oklab form of every
 * 15-bit colour and the linear light of the 32 channel levels. The search goes back to linear
 * light, picks a level for each channel there, then compares true Oklab distances among the
 * colours around that guess.
 */
#include "color/oklab.h"

#include <algorithm>
#include <vector>

#include "core/pixel_image.h"

namespace {

struct ShownOklab {
  std::vector<Lab> oklab;
  ShownOklab() : oklab(32768) {
    for (unsigned c = 0; c < 32768; ++c) oklab[c] = oklab_of(widen_color(static_cast<ShownColor>(c)));
  }
};
const ShownOklab &oklab_table() {
  static const ShownOklab table;
  return table;
}

// Linear light of the 32 channel levels the console shows. The Oklab L of
// a gray is the cube root of its linear light.
struct LevelLight {
  double value[32];
  LevelLight() {
    for (unsigned c = 0; c < 32; ++c) {
      const unsigned v = widen_channel(c);
      // Cubing undoes the root: for a gray the three roots agree and their weights in L sum to
      // about 1. Level 31 widens to 255 and so gives about 1.
      const double l = oklab_of((v << 16) | (v << 8) | v).l;
      value[c] = l * l * l;
    }
  }
};
const LevelLight &level_light() {
  static const LevelLight table;
  return table;
}

unsigned nearest_level(double light) {
  const LevelLight &t = level_light();
  unsigned best = 0;
  double best_d = 1e300;
  // Light below 0 or above 1, from a point outside the gamut, ends at level 0 or 31, so the result
  // is always a valid level.
  for (unsigned c = 0; c < 32; ++c) {
    const double d = (t.value[c] - light) * (t.value[c] - light);
    if (d < best_d) {
      best_d = d;
      best = c;
    }
  }
  return best;
}

}  // namespace

Lab oklab_of(uint32_t rgb) {
  const double r = linear_light(red_of(rgb)), g = linear_light(green_of(rgb)), b = linear_light(blue_of(rgb));
  const double l = exact_cube_root(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = exact_cube_root(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = exact_cube_root(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  Lab out;
  out.l = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
  out.a = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
  out.b = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
  return out;
}

LinearRgb linear_of_oklab(const Lab &p) {
  const double l_ = p.l + 0.3963377774 * p.a + 0.2158037573 * p.b;
  const double m_ = p.l - 0.1055613458 * p.a - 0.0638541728 * p.b;
  const double s_ = p.l - 0.0894841775 * p.a - 1.2914855480 * p.b;
  // Cubes keep the sign, so a negative root gives negative light.
  const double lc = l_ * l_ * l_, mc = m_ * m_ * m_, sc = s_ * s_ * s_;
  return LinearRgb{4.0767416621 * lc - 3.3077115913 * mc + 0.2309699292 * sc,
                   -1.2684380046 * lc + 2.6097574011 * mc - 0.3413193965 * sc,
                   -0.0041960863 * lc - 0.7034186147 * mc + 1.7076147010 * sc};
}

// The mask drops bit 15, which keeps the index inside the table.
const Lab &shown_oklab(ShownColor bgr555) { return oklab_table().oklab[bgr555 & 0x7FFF]; }

const Lab *shown_oklab_table() { return oklab_table().oklab.data(); }

ShownColor nearest_shown(double l, double a, double b, int excluded) {
  // Oklab back to linear light, the nearest level of each channel, then the
  // nearest shown colour around it.
  const LinearRgb light = linear_of_oklab(Lab{l, a, b});
  const int r0 = static_cast<int>(nearest_level(light.r)), g0 = static_cast<int>(nearest_level(light.g)),
            b0 = static_cast<int>(nearest_level(light.b));
  const Lab target{l, a, b};
  const Lab *table = oklab_table().oklab.data();
  ShownColor best = 0;
  double best_d = 1e300;
  // The nearest level per channel need not give the nearest colour in Oklab, hence two levels
  // either way. The range is cut at the ends: r0 = 31 tries 29 to 31.
  for (int r = std::max(0, r0 - 2); r <= std::min(31, r0 + 2); ++r) {
    for (int g = std::max(0, g0 - 2); g <= std::min(31, g0 + 2); ++g) {
      for (int bb = std::max(0, b0 - 2); bb <= std::min(31, b0 + 2); ++bb) {
        const ShownColor c = make_shown(static_cast<unsigned>(r), static_cast<unsigned>(g), static_cast<unsigned>(bb));
        // Even in a corner the window holds 27 colours, so skipping one leaves others.
        if (static_cast<int>(c) == excluded) continue;
        const Lab &t = table[c];
        const double dl = target.l - t.l;
        double d = dl * dl;
        if (d >= best_d) continue;  // the rest of the distance only adds
        const double da = target.a - t.a, db = target.b - t.b;
        d += da * da;
        d += db * db;
        if (d < best_d) {
          best_d = d;
          best = c;
        }
      }
    }
  }
  return best;
}
