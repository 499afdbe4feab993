// Choosing a palette of at most K colours that the console shows for a
// weighted set of shown colours, stage by stage: seeds (a variance split and
// k-means++ starts), k-means in Oklab, entries snapped to the colours the
// console shows, refinement by CIEDE2000 (the error that is reported) and a
// swap search. The stages are in palette_stages.h; this is their driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "fit/fit_context.h"

// A colour as the console shows it (15-bit), how many pixels have it, and
// how many of those lie in features: small areas of like colour that stand
// apart from every area beside them (gather_shown finds them).
struct ShownCount {
  uint16_t shown;
  double weight;
  double feature = 0;
};

// What a colour costs `error` (CIEDE2000) from its entry, by which the
// search compares palettes (starts, swaps, rounds) and picks the colours
// that need an entry: its pixels times the error, and for its pixels in
// features the error beyond kFeatureSlack counted again, more the further
// it goes, so that a small distinct area is not given up to serve large
// smooth ones a little better. The slack lies past the move at which an
// area counts as lost (10): nearer than that, the last step
// (serve_features) serves an area at less cost than a search that weighs
// it throughout. The error reported is the plain one.
constexpr double kFeatureSlack = 13;
constexpr double kFeaturePenalty = 0.5;    // for each unit beyond the slack
constexpr double kFeatureSquared = 0.4;    // and for its square: a feature far off costs far more
inline double color_cost(const ShownCount &c, double error) {
  const double cost = error * c.weight;
  if (c.feature <= 0 || error <= kFeatureSlack) return cost;
  const double beyond = error - kFeatureSlack;
  return cost + c.feature * beyond * (kFeaturePenalty + kFeatureSquared * beyond);
}

// One feature of a region: its colours (indices into the region's shown
// colours) with how many of the area's pixels have each.
struct FeatureArea {
  std::vector<std::pair<size_t, double>> members;
};

// A last step for the features a palette serves worst: while the area
// whose mean colour moves most (CIEDE2000 of the CIELAB means) moves more
// than 9 (6 in a region of at most 5000 pixels; in a region fitted so
// closely that ten times its mean error is less, from that, but not under
// 4.5), one of the two entries nearest its colour moves part or all of the
// way toward it: of the changes after which no area of the region moves
// beyond that line, the one that costs least, when it costs no more than a
// small share of the error (a larger share in a region smaller than the
// inner background, in proportion) or than the area's pixels are worth,
// within a bound on the region's mean error. The entries after the first
// `fixed` may change; none becomes `excluded`.
void serve_features(FitContext &context, const std::vector<ShownCount> &colors, const std::vector<FeatureArea> &areas,
                    std::vector<uint16_t> &entries, size_t fixed, int excluded);

struct PaletteRequest {
  int size = 16;                      // at most this many entries
  std::vector<uint16_t> fixed;        // entries that must be in the palette, first
  int excluded = -1;                  // a 15-bit colour no entry may be, or -1
  bool refine = true;                 // false: the k-means palette, for comparing choices
};

// Fills `entries` with distinct 15-bit colours: the request's fixed entries
// first, then the chosen ones. When the colours are no more than the size,
// they are the palette themselves. Returns the total cost (color_cost) of
// assigning each colour to its nearest entry.
double fit_palette(FitContext &context, const std::vector<ShownCount> &colors, const PaletteRequest &request,
                   std::vector<uint16_t> &entries);

// The entry of `entries` nearest to `shown` by CIEDE2000 (the first of
// equals), and that error.
int nearest_entry(FitContext &context, uint16_t shown, const std::vector<uint16_t> &entries,
                  double *error = nullptr);

// Total cost (color_cost) of `colors` on `entries`.
double palette_error(FitContext &context, const std::vector<ShownCount> &colors, const std::vector<uint16_t> &entries);

// Moves the entries after the first `fixed` on the 15-bit grid while that
// lowers the error of the colours nearest to them.
void refine_palette(FitContext &context, const std::vector<ShownCount> &colors, std::vector<uint16_t> &entries,
                    size_t fixed, int excluded);

// Whether a fit of these colours is thorough (many starts, each refined to
// the end, and a swap search): when they are few enough for the time.
bool fit_is_thorough(const std::vector<ShownCount> &colors);

// Whether `entries` holds `c` anywhere but at index `skip`.
bool has_entry(const std::vector<uint16_t> &entries, uint16_t c, size_t skip);
