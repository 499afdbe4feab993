// The stages of choosing a palette, each in a file of its own; palette_fit
// runs them. Every stage keeps the first `fixed` entries where they are:
// they are imposed (a colour shared with another region, or one asked for).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "color/cielab.h"
#include "fit/fit_context.h"
#include "fit/palette_fit.h"

// A weighted point of Oklab.
struct Point {
  double l, a, b, w;
};

// Seeding (palette_seed.cpp): k centres for k-means, and centres snapped to
// the colours the console shows.
std::vector<Point> variance_split(const std::vector<Point> &points, size_t k);
std::vector<Point> spread_start(const std::vector<Point> &points, size_t k, uint32_t seed);
void snap_centres(const std::vector<Point> &centres, size_t fixed, int excluded, std::vector<uint16_t> &entries);

// k-means (palette_kmeans.cpp): weighted Lloyd rounds in Oklab from the
// given centres, the first `fixed` held; returns the weighted squared error.
double lloyd(const std::vector<Point> &points, std::vector<Point> &centres, int fixed);

// Refinement by CIEDE2000 (palette_refine.cpp): entries after the first
// `fixed` move while the cost (color_cost) falls by at least `min_gain` of
// itself a round, for at most `rounds` rounds. Returns the cost of the
// entries it leaves when its last round measured them, else -1.
double refine(FitContext &context, const std::vector<ShownCount> &colors, std::vector<uint16_t> &entries, size_t fixed,
              int excluded, int rounds, double min_gain = 1e-3);

// Swap search (palette_swap.cpp), for minima that moving entries one at a
// time cannot leave, from entries whose cost is `total`. Returns the cost.
double swap_search(FitContext &context, const std::vector<ShownCount> &colors, std::vector<uint16_t> &entries,
                   size_t fixed, int excluded, int tries, int rounds, double total);

// Nearest-entry search (nearest_entry.cpp): CIEDE2000 is measured against
// the few entries nearest in Oklab only. The entries' Oklab points are
// looked up once for every search over one palette.
constexpr int kOklabCandidates = 3;  // entries a colour is measured against by CIEDE2000
struct EntryPoints {
  const std::vector<uint16_t> &entries;
  std::vector<Lab> lab;
  std::vector<int> by_lightness;   // the entries in order of Oklab L
  std::vector<double> lightness;   // their L, in that order
  explicit EntryPoints(const std::vector<uint16_t> &palette);
};
// The (at most kOklabCandidates) entries nearest to `o` in Oklab, nearest
// first, leaving out entry `skip`, with their squared distances; returns
// how many.
int nearest_in_oklab(const Lab &o, const EntryPoints &palette, int skip, int near[kOklabCandidates],
                     double near_d[kOklabCandidates]);
// Offers entry `j` to the full places of `near` (kept as nearest_in_oklab
// keeps them); returns whether it took one.
bool offer_entry(const Lab &o, const EntryPoints &palette, int j, int near[kOklabCandidates],
                 double near_d[kOklabCandidates]);
// The entry among the `found` of `near` nearest by CIEDE2000 (the first
// index of equals), and that error.
int pick_by_difference(FitContext &context, uint16_t shown, const std::vector<uint16_t> &entries,
                       const int near[kOklabCandidates], int found, double &error);
int assign(FitContext &context, uint16_t shown, const EntryPoints &palette, double &error);
int assign_two(FitContext &context, uint16_t shown, const EntryPoints &palette, double &first, double &second);
