// Colours a fit is asked to use from outside: an imposed palette (the
// entries come only from its colours), kept colours (they stay exactly, the
// fitter chooses only the rest) and a previous fit (its entries stay
// wherever they still serve). The fitter asks fit_with_rules instead of
// fit_palette for a region that has any of them.
#pragma once

#include <cstdint>
#include <vector>

#include "color/shown_color.h"
#include "core/skin_regions.h"
#include "fit/fit_context.h"
#include "fit/palette_fit.h"

// What the options ask of each region.
struct FitColorRules {
  // --palette: when not empty, the only shown colours a region's entries
  // may take, each with the file's first 8-bit colour that shows as it.
  std::vector<ShownColor> allowed[kRegionCount];
  std::vector<uint32_t> allowed_written[kRegionCount];
  // --keep: 8-bit colours that stay exactly wherever they are drawn.
  std::vector<uint32_t> kept;
  // --like: the shown entries of the previous fit, by region.
  std::vector<ShownColor> previous[kRegionCount];
};

// One region's share of the rules, as fit_with_rules takes it.
struct RegionRules {
  const std::vector<ShownColor> *allowed = nullptr;  // null: any shown colour
  std::vector<ShownColor> kept;                      // kept colours the region's art holds, shown
  const std::vector<ShownColor> *previous = nullptr;  // null: no previous fit
  bool any() const { return allowed != nullptr || !kept.empty() || previous != nullptr; }
};

// A previous fit's palette serves as long as its error is within this
// fraction of a fresh fit's.
constexpr double kLikeTolerance = 0.03;

// Chooses at most request.size distinct entries for `colors`: the
// request's fixed entries, then the kept colours, then (with a previous
// fit) as many previous entries as keep the error within kLikeTolerance of
// a fresh choice, then the fitter's own; with an imposed palette every
// entry not fixed or kept is one of its colours. Returns the total
// weighted error, as fit_palette does.
double fit_with_rules(FitContext &context, const std::vector<ShownCount> &colors, const PaletteRequest &request,
                      const RegionRules &rules, std::vector<uint16_t> &entries);

// At most request.size entries for `colors` taken from `allowed` (after the
// request's fixed entries): k-medoids from the snapped fitter's palette.
// Returns the total weighted error.
double fit_from_allowed(FitContext &context, const std::vector<ShownCount> &colors, const PaletteRequest &request,
                        const std::vector<ShownColor> &allowed, std::vector<uint16_t> &entries);
