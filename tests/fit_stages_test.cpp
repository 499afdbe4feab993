// The fitter's stages against plain versions of the same algorithms: k-means
// with its skipping bounds against Lloyd's rounds measuring every centre,
// the nearest-entry search (whole and after moves) against sorting every
// entry, a whole fit that carries nothing from one call to the next, and
// the features a region's pixels hold.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "color/ciede2000.h"
#include "color/cielab.h"
#include "color/oklab.h"
#include "core/pixel_image.h"
#include "core/skin_regions.h"
#include "fit/fit_context.h"
#include "fit/fit_skin.h"
#include "fit/palette_stages.h"
#include "fit/region_work.h"

namespace {

uint32_t next_random(uint32_t &state) {
  state = state * 1103515245u + 12345u;
  return state >> 8;
}

double unit(uint32_t &state) { return next_random(state) / 16777216.0; }

// Lloyd's rounds as written in the textbook: every point measured against
// every centre (the first of equals), the first `fixed` centres held, the
// same stopping rule (no change, or a gain under 1e-4 of the error).
double plain_lloyd(const std::vector<Point> &points, std::vector<Point> &centres, size_t fixed) {
  const size_t k = centres.size();
  std::vector<int> owner(points.size(), -1);
  double sse = 0, last_sse = 0;
  for (int round = 0; round < 24; ++round) {
    bool changed = false;
    sse = 0;
    std::vector<Point> sum(k, Point{0, 0, 0, 0});
    for (size_t i = 0; i < points.size(); ++i) {
      const Point &p = points[i];
      int best = 0;
      double best_d = 1e300;
      for (size_t j = 0; j < k; ++j) {
        const double dl = p.l - centres[j].l, da = p.a - centres[j].a, db = p.b - centres[j].b;
        const double d = dl * dl + da * da + db * db;
        if (d < best_d) {
          best_d = d;
          best = static_cast<int>(j);
        }
      }
      if (owner[i] != best) changed = true;
      owner[i] = best;
      sse += best_d * p.w;
      Point &s = sum[static_cast<size_t>(best)];
      s.l += p.l * p.w;
      s.a += p.a * p.w;
      s.b += p.b * p.w;
      s.w += p.w;
    }
    if (!changed || (round > 0 && last_sse - sse < 1e-4 * sse)) break;
    last_sse = sse;
    for (size_t j = fixed; j < k; ++j) {
      if (sum[j].w > 0) centres[j] = Point{sum[j].l / sum[j].w, sum[j].a / sum[j].w, sum[j].b / sum[j].w, 0};
    }
  }
  return sse;
}

struct KMeansCase {
  const char *name;
  int points;
  int clusters;  // 0: uniform noise; else points around this many blobs
  int centres;
  int fixed;
  bool repeat_centre;  // two centres start at the same place
};

TEST(KMeans, SkippingCentresGivesTheSameCentresAndErrorAsMeasuringAll) {
  const KMeansCase cases[] = {
      {"uniform noise, 16 centres", 4000, 0, 16, 0, false},
      {"five blobs, 16 centres", 3000, 5, 16, 0, false},
      {"twenty blobs, 15 centres, one fixed", 3000, 20, 15, 1, false},
      {"two centres", 500, 3, 2, 0, false},
      {"three of 16 fixed", 2000, 8, 16, 3, false},
      {"two centres starting together", 1500, 4, 16, 0, true},
      {"more centres than blobs' points", 40, 2, 16, 0, false},
  };
  uint32_t state = 7;
  for (const KMeansCase &c : cases) {
    std::vector<Point> blobs;
    for (int b = 0; b < c.clusters; ++b) blobs.push_back(Point{unit(state), unit(state) - 0.5, unit(state) - 0.5, 0});
    std::vector<Point> points;
    for (int i = 0; i < c.points; ++i) {
      const double w = 1 + static_cast<double>(next_random(state) % 5);
      if (c.clusters == 0) {
        points.push_back(Point{unit(state), unit(state) - 0.5, unit(state) - 0.5, w});
      } else {
        const Point &b = blobs[next_random(state) % static_cast<uint32_t>(c.clusters)];
        points.push_back(Point{b.l + 0.05 * unit(state), b.a + 0.05 * unit(state), b.b + 0.05 * unit(state), w});
      }
    }
    std::vector<Point> centres;
    for (int j = 0; j < c.centres; ++j) centres.push_back(points[next_random(state) % points.size()]);
    if (c.repeat_centre) centres[5] = centres[4];
    std::vector<Point> plain = centres;
    const double want = plain_lloyd(points, plain, static_cast<size_t>(c.fixed));
    const double got = lloyd(points, centres, c.fixed);
    EXPECT_EQ(got, want) << c.name;
    for (size_t j = 0; j < centres.size(); ++j) {
      EXPECT_EQ(centres[j].l, plain[j].l) << c.name << ", centre " << j;
      EXPECT_EQ(centres[j].a, plain[j].a) << c.name << ", centre " << j;
      EXPECT_EQ(centres[j].b, plain[j].b) << c.name << ", centre " << j;
    }
  }
}

// The nearest few entries by sorting every entry on (distance, index).
std::vector<int> sorted_nearest(const Lab &o, const EntryPoints &palette, int skip) {
  std::vector<std::pair<double, int>> all;
  for (size_t j = 0; j < palette.lab.size(); ++j) {
    if (static_cast<int>(j) == skip) continue;
    all.emplace_back(oklab_distance2(o, palette.lab[j]), static_cast<int>(j));
  }
  std::sort(all.begin(), all.end());
  std::vector<int> out;
  for (size_t i = 0; i < all.size() && i < static_cast<size_t>(kOklabCandidates); ++i) out.push_back(all[i].second);
  return out;
}

std::vector<uint16_t> random_palette(uint32_t &state, size_t size, bool same_lightness) {
  std::vector<uint16_t> entries;
  while (entries.size() < size) {
    uint16_t c = static_cast<uint16_t>(next_random(state) & 0x7FFF);
    // Grays of one level and their mirror images share L: ties in the walk.
    if (same_lightness && entries.size() % 2 == 1) c = static_cast<uint16_t>(entries.back() ^ 0x7C1F);
    if (std::find(entries.begin(), entries.end(), c) == entries.end()) entries.push_back(c);
  }
  return entries;
}

TEST(NearestEntry, TheWalkByLightnessFindsWhatSortingEveryEntryFinds) {
  uint32_t state = 11;
  const size_t sizes[] = {1, 2, 3, 4, 15, 16};
  for (size_t size : sizes) {
    for (int trial = 0; trial < 200; ++trial) {
      const std::vector<uint16_t> entries = random_palette(state, size, trial % 2 == 1);
      const EntryPoints palette(entries);
      // A colour of the palette itself, half the time: a distance of 0.
      const uint16_t shown = trial % 4 == 0 ? entries[trial % size] : static_cast<uint16_t>(next_random(state) & 0x7FFF);
      const Lab &o = shown_oklab(shown);
      for (int skip : {-1, static_cast<int>(next_random(state) % size)}) {
        int near[kOklabCandidates];
        double near_d[kOklabCandidates];
        const int found = nearest_in_oklab(o, palette, skip, near, near_d);
        const std::vector<int> want = sorted_nearest(o, palette, skip);
        ASSERT_EQ(found, static_cast<int>(want.size())) << "size " << size << ", trial " << trial;
        for (int k = 0; k < found; ++k) {
          EXPECT_EQ(near[k], want[static_cast<size_t>(k)]) << "size " << size << ", trial " << trial << ", place " << k;
          EXPECT_EQ(near_d[k], oklab_distance2(o, palette.lab[static_cast<size_t>(near[k])]));
        }
      }
    }
  }
}

TEST(NearestEntry, OfferingTheMovedEntriesFindsWhatSearchingAgainFinds) {
  // After some entries move, a colour none of whose places moved keeps its
  // places unless a moved entry comes nearer: offering the moved entries
  // must give the full search's answer.
  uint32_t state = 5;
  int offered = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    std::vector<uint16_t> entries = random_palette(state, 16, trial % 3 == 0);
    const Lab &o = shown_oklab(static_cast<uint16_t>(next_random(state) & 0x7FFF));
    int near[kOklabCandidates];
    double near_d[kOklabCandidates];
    nearest_in_oklab(o, EntryPoints(entries), -1, near, near_d);
    std::vector<int> moved;
    for (int j = 0; j < 16; ++j) {
      const bool placed = std::find(near, near + kOklabCandidates, j) != near + kOklabCandidates;
      if (placed || next_random(state) % 3 != 0) continue;
      const uint16_t c = static_cast<uint16_t>(next_random(state) & 0x7FFF);
      if (std::find(entries.begin(), entries.end(), c) != entries.end()) continue;
      entries[static_cast<size_t>(j)] = c;
      moved.push_back(j);
    }
    const EntryPoints palette(entries);
    for (int j : moved) offered += offer_entry(o, palette, j, near, near_d) ? 1 : 0;
    const std::vector<int> want = sorted_nearest(o, palette, -1);
    for (int k = 0; k < kOklabCandidates; ++k) EXPECT_EQ(near[k], want[static_cast<size_t>(k)]) << "trial " << trial;
  }
  EXPECT_GT(offered, 100);  // the moved entries did take places, often
}

// A skin whose three images are noise, a gradient and sprites on the key.
void make_skin(uint32_t seed, PixelImage &bg, PixelImage &inner, PixelImage &pf) {
  ASSERT_EQ(create_image(bg, kScreenW, kScreenH), 0);
  ASSERT_EQ(create_image(inner, kInnerW, kInnerH), 0);
  ASSERT_EQ(create_image(pf, kInnerW, kInnerH), 0);
  uint32_t state = seed;
  for (int y = 0; y < kScreenH; ++y) {
    for (int x = 0; x < kScreenW; ++x) {
      const uint32_t v = next_random(state);
      bg.at(x, y) = make_rgb(v & 255, (v >> 8) & 255, (x + y) & 255);
    }
  }
  for (int y = 0; y < kInnerH; ++y) {
    for (int x = 0; x < kInnerW; ++x) {
      inner.at(x, y) = make_rgb(static_cast<unsigned>(x + seed), static_cast<unsigned>(y * 2), 128);
      const bool sprite = (x % 12 - 6) * (x % 12 - 6) + (y % 12 - 6) * (y % 12 - 6) < 20;
      pf.at(x, y) = sprite ? make_rgb(static_cast<unsigned>(x * 3), next_random(state) & 255, static_cast<unsigned>(y))
                           : make_rgb(255, 0, 255);
    }
  }
}

struct FitOutput {
  std::vector<uint32_t> bg, inner, pf;
};

FitOutput fit_once(uint32_t seed, DitherMode dither) {
  PixelImage bg, inner, pf, bg_out, inner_out, pf_out;
  make_skin(seed, bg, inner, pf);
  SkinFitReport report;
  FitOutput out;
  EXPECT_EQ(fit_skin(bg, inner, pf, dither, bg_out, inner_out, pf_out, report), 0);
  out.bg.assign(bg_out.pixels, bg_out.pixels + static_cast<size_t>(kScreenW) * kScreenH);
  out.inner.assign(inner_out.pixels, inner_out.pixels + static_cast<size_t>(kInnerW) * kInnerH);
  out.pf.assign(pf_out.pixels, pf_out.pixels + static_cast<size_t>(kInnerW) * kInnerH);
  for (PixelImage *image : {&bg, &inner, &pf, &bg_out, &inner_out, &pf_out}) release_image(*image);
  return out;
}

TEST(FitContext, AFitInOneProcessGivesTheSameBytesWhateverCameBefore) {
  for (DitherMode dither : {DitherMode::kNone, DitherMode::kDiffusion}) {
    const FitOutput first = fit_once(1, dither);
    const FitOutput other = fit_once(2, dither);
    const FitOutput again = fit_once(1, dither);
    EXPECT_EQ(first.bg, again.bg);
    EXPECT_EQ(first.inner, again.inner);
    EXPECT_EQ(first.pf, again.pf);
    EXPECT_NE(first.bg, other.bg);  // the two skins differ, so the check means something
  }
}

}  // namespace

namespace {

// A palette's plain error (weighted CIEDE2000 of each colour to its
// nearest entry, every entry measured) and the move of a one-colour area.
double plain_error(const std::vector<ShownCount> &colors, const std::vector<uint16_t> &entries, size_t of,
                   double *move) {
  double total = 0;
  for (size_t i = 0; i < colors.size(); ++i) {
    double best = 1e300;
    for (uint16_t e : entries) best = std::min(best, ciede2000(shown_lab(colors[i].shown), shown_lab(e)));
    total += best * colors[i].weight;
    if (i == of) *move = best;
  }
  return total;
}

// Greens served closely by fifteen entries, two greys of `grey_weight`
// pixels each by a sixteenth, and eight pixels of a pale blue (a glint, in
// a feature); returns the glint's index among the colours.
size_t greens_greys_and_a_glint(double grey_weight, std::vector<ShownCount> &colors, std::vector<uint16_t> &entries) {
  for (unsigned g = 10; g < 25; ++g) {
    colors.push_back(ShownCount{make_shown(4, g, 4), 1000});
    colors.push_back(ShownCount{make_shown(6, g, 5), 1000});
    entries.push_back(make_shown(5, g, 4));
  }
  colors.push_back(ShownCount{make_shown(19, 19, 19), grey_weight});
  colors.push_back(ShownCount{make_shown(21, 21, 21), grey_weight});
  entries.push_back(make_shown(20, 20, 20));
  colors.push_back(ShownCount{make_shown(22, 24, 31), 8, 8});
  std::sort(colors.begin(), colors.end(), [](const ShownCount &a, const ShownCount &b) { return a.shown < b.shown; });
  size_t at = 0;
  while (colors[at].shown != make_shown(22, 24, 31)) ++at;
  return at;
}

}  // namespace

// Greens served closely by fifteen entries, a few greys by a sixteenth,
// and eight pixels of a pale blue (a glint) that the grey entry serves
// badly. When the greys weigh little, the grey entry moves toward the
// blue and the glint is kept for a small rise of the plain error; when
// they weigh more, for more than that small share but no more than the
// glint's pixels are worth (150 each); when they weigh much, the palette
// stays as it is.
TEST(FeatureServing, AnEntryMovesTowardALostFeatureOnlyWhenItIsWorthIt) {
  enum Outcome { kWithinShare, kForItsWorth, kStays };
  struct Case {
    double grey_weight;
    Outcome outcome;
  };
  const Case cases[] = {{5, kWithinShare}, {20, kForItsWorth}, {60, kStays}, {2000, kStays}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.grey_weight);
    std::vector<ShownCount> colors;
    std::vector<uint16_t> entries;
    const size_t at = greens_greys_and_a_glint(k.grey_weight, colors, entries);
    FeatureArea area;
    area.members.emplace_back(at, 8.0);
    double move_before = 0, move_after = 0;
    const double before = plain_error(colors, entries, at, &move_before);
    ASSERT_GT(move_before, 10);  // the glint is lost on the palette given
    const std::vector<uint16_t> given = entries;
    FitContext context;
    serve_features(context, colors, {area}, entries, 0, -1);
    const double after = plain_error(colors, entries, at, &move_after);
    if (k.outcome == kStays) {
      EXPECT_EQ(entries, given);
      continue;
    }
    EXPECT_LE(move_after, 9);
    EXPECT_NE(entries, given);
    if (k.outcome == kWithinShare) {
      EXPECT_LE(after, before * 1.006);
    } else {
      EXPECT_GT(after, before * 1.006);
      EXPECT_LE(after - before, 150 * 8);
    }
  }
}

// An area is served no further than it needs: where moving the grey entry
// part of the way brings the glint within 9 (greys of seven pixels each),
// the palette costs less than one that gives the entry to the glint's own
// colour.
TEST(FeatureServing, AnAreaIsServedNoFurtherThanItNeeds) {
  std::vector<ShownCount> colors;
  std::vector<uint16_t> entries;
  const size_t at = greens_greys_and_a_glint(7, colors, entries);
  FeatureArea area;
  area.members.emplace_back(at, 8.0);
  std::vector<uint16_t> own = entries;
  own.back() = colors[at].shown;  // the grey entry given to the glint
  double move_own = 0, move_after = 0;
  const double own_error = plain_error(colors, own, at, &move_own);
  ASSERT_EQ(move_own, 0);
  FitContext context;
  serve_features(context, colors, {area}, entries, 0, -1);
  const double after = plain_error(colors, entries, at, &move_after);
  EXPECT_LE(move_after, 9);
  EXPECT_GT(move_after, 0);
  EXPECT_LT(after, own_error);
}

// How far an area may move before it is served follows how closely the
// rest of the region is fitted: a pale grey-blue area 7.8 from the grey
// entry is served where every green is exact (the move is what stands
// out), and left where the greens are each a step off their entries
// (a mean error near 1).
TEST(FeatureServing, AnAreaIsServedFromASmallerMoveWhereTheRestIsExact) {
  const ShownColor tint = make_shown(20, 20, 22);
  struct Case {
    bool exact;
    bool served;
  };
  const Case cases[] = {{true, true}, {false, false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.exact);
    std::vector<ShownCount> colors;
    std::vector<uint16_t> entries;
    for (unsigned g = 10; g < 25; ++g) {
      if (k.exact) {
        colors.push_back(ShownCount{make_shown(5, g, 4), 2000});
      } else {
        colors.push_back(ShownCount{make_shown(4, g, 4), 1000});
        colors.push_back(ShownCount{make_shown(6, g, 5), 1000});
      }
      entries.push_back(make_shown(5, g, 4));
    }
    colors.push_back(ShownCount{make_shown(19, 19, 19), 5});
    colors.push_back(ShownCount{make_shown(21, 21, 21), 5});
    entries.push_back(make_shown(20, 20, 20));
    colors.push_back(ShownCount{tint, 8, 8});
    std::sort(colors.begin(), colors.end(), [](const ShownCount &a, const ShownCount &b) { return a.shown < b.shown; });
    size_t at = 0;
    while (colors[at].shown != tint) ++at;
    FeatureArea area;
    area.members.emplace_back(at, 8.0);
    double move_before = 0, move_after = 0;
    plain_error(colors, entries, at, &move_before);
    ASSERT_GT(move_before, 7);
    ASSERT_LT(move_before, 9);  // short of the line for a region fitted as usual
    const std::vector<uint16_t> given = entries;
    FitContext context;
    serve_features(context, colors, {area}, entries, 0, -1);
    plain_error(colors, entries, at, &move_after);
    if (k.served) {
      EXPECT_LE(move_after, 4.5);
    } else {
      EXPECT_EQ(entries, given);
    }
  }
}

// Features are areas apart by the difference that is reported (CIEDE2000),
// whatever their distance in Oklab: on a flat grey inner background, a 4x4
// teal-grey patch stands 18 apart by CIEDE2000 though under 8 apart in
// Oklab (times 100), and is one feature of exactly its 16 pixels; a grey
// patch a step lighter is no feature, nor a 2x2 speck of the teal.
TEST(FeatureAreas, AnAreaApartByCiede2000IsAFeatureWhateverItsOklabDistance) {
  const ShownColor grey = make_shown(16, 16, 16), teal = make_shown(9, 16, 16), lighter = make_shown(17, 17, 17);
  ASSERT_GT(ciede2000(shown_lab(teal), shown_lab(grey)), 15);
  ASSERT_LT(100 * std::sqrt(oklab_distance2(shown_oklab(teal), shown_oklab(grey))), 8);
  ASSERT_LT(ciede2000(shown_lab(lighter), shown_lab(grey)), 10);
  struct Case {
    ShownColor patch;
    int size;
    int features;
  };
  const Case cases[] = {{teal, 4, 1}, {lighter, 4, 0}, {teal, 2, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.patch);
    SCOPED_TRACE(c.size);
    PixelImage image;
    ASSERT_EQ(create_image(image, kInnerW, kInnerH), 0);
    fill_rect(image, 0, 0, kInnerW, kInnerH, widen_color(grey));
    fill_rect(image, 90, 50, c.size, c.size, widen_color(c.patch));
    RegionWork w;
    w.region = kInnerRegion;
    w.image = &image;
    list_pixels(w);
    w.kind.assign(w.pixels.size(), kOpaque);
    std::vector<uint16_t> shown;
    for (const RegionPixel &p : w.pixels) shown.push_back(convert_color(image.at(p.x, p.y)));
    FitContext context;
    std::vector<int> area_of;
    ASSERT_EQ(find_features(context, w, shown, area_of), c.features);
    for (size_t i = 0; i < w.pixels.size(); ++i) {
      const RegionPixel &p = w.pixels[i];
      const bool in_patch = p.x >= 90 && p.x < 90 + c.size && p.y >= 50 && p.y < 50 + c.size;
      EXPECT_EQ(area_of[i], in_patch && c.features > 0 ? 0 : -1) << p.x << "," << p.y;
    }
  }
}
