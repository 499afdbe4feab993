#include "fit/palette_fit.h"

#include <algorithm>

#include "color/oklab.h"
#include "fit/palette_stages.h"

namespace {

constexpr int kRestarts = 3;
constexpr int kRefineRounds = 12;     // at most, for the palette kept
constexpr int kStartRefineRounds = 3; // for each start, to choose among them
// Regions with at most this many shown colours are fitted thoroughly.
constexpr size_t kThoroughColors = 3000;
constexpr int kThoroughStarts = 8;  // at most; fewer as the colours grow
constexpr int kThoroughRounds = 30;
constexpr int kSwapTries = 24;      // at most
constexpr size_t kStartBudget = 12000;  // colours times starts
constexpr size_t kSwapBudget = 24000;   // colours times swaps tried

// The palette when the colours are few enough to be their own entries (the
// fixed ones not repeated, none of them the excluded colour); false when
// they are not.
bool own_palette(const std::vector<ShownCount> &colors, const PaletteRequest &request, std::vector<uint16_t> &entries) {
  std::vector<uint16_t> own;
  bool excluded_used = false;
  for (const ShownCount &c : colors) {
    if (!has_entry(entries, c.shown, entries.size()) && static_cast<int>(c.shown) != request.excluded) own.push_back(c.shown);
    excluded_used |= static_cast<int>(c.shown) == request.excluded;
  }
  if (entries.size() + own.size() > static_cast<size_t>(request.size) || excluded_used) return false;
  entries.insert(entries.end(), own.begin(), own.end());
  return true;
}

// One start: its seeds through k-means, snapped to the colours the console
// shows and refined as the effort allows. Returns the palette's error (the
// k-means error for a rough palette, which costs nothing more).
double run_start(FitContext &context, const std::vector<ShownCount> &colors, const std::vector<Point> &points,
                 const PaletteRequest &request, const std::vector<uint16_t> &fixed_entries, int start, bool thorough,
                 std::vector<uint16_t> &candidate) {
  const size_t fixed = fixed_entries.size();
  const size_t free_count = static_cast<size_t>(request.size) - fixed;
  std::vector<Point> centres;
  for (uint16_t f : fixed_entries) {
    const Lab &o = shown_oklab(f);
    centres.push_back(Point{o.l, o.a, o.b, 0});
  }
  const std::vector<Point> seeds = start == 0 ? variance_split(points, free_count)
                                              : spread_start(points, free_count, 12345u * static_cast<uint32_t>(start));
  centres.insert(centres.end(), seeds.begin(), seeds.end());
  const double sse = lloyd(points, centres, static_cast<int>(fixed));
  candidate = fixed_entries;
  snap_centres(centres, fixed, request.excluded, candidate);
  if (!request.refine) return sse;
  const double e = thorough ? refine(context, colors, candidate, fixed, request.excluded, kThoroughRounds, 1e-4)
                            : refine(context, colors, candidate, fixed, request.excluded, kStartRefineRounds);
  return e >= 0 ? e : palette_error(context, colors, candidate);
}

}  // namespace

bool has_entry(const std::vector<uint16_t> &entries, uint16_t c, size_t skip) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i != skip && entries[i] == c) return true;
  }
  return false;
}

bool fit_is_thorough(const std::vector<ShownCount> &colors) {
  if (colors.size() > kThoroughColors) return false;
  // Where nearly every pixel is a colour of its own (noise), more search
  // buys little and costs the most: such regions are fitted as large ones.
  double pixels = 0;
  for (const ShownCount &c : colors) pixels += c.weight;
  return static_cast<double>(colors.size()) <= 0.7 * pixels;
}

void refine_palette(FitContext &context, const std::vector<ShownCount> &colors, std::vector<uint16_t> &entries,
                    size_t fixed, int excluded) {
  refine(context, colors, entries, fixed, excluded, kRefineRounds);
}

// Effort follows the work: a picture with few shown colours (a photograph
// has some hundreds a region) gets more starts, each refined to the end,
// and a swap search; one with thousands (noise) only three starts, each
// refined a little, within the time a skin may take. Of the starts, the
// palette with the least reported error is kept.
double fit_palette(FitContext &context, const std::vector<ShownCount> &colors, const PaletteRequest &request,
                   std::vector<uint16_t> &entries) {
  entries = request.fixed;
  if (own_palette(colors, request, entries)) return 0;
  const std::vector<uint16_t> fixed_entries = entries;
  const size_t fixed = fixed_entries.size(), size = static_cast<size_t>(request.size);
  if (size <= fixed) return palette_error(context, colors, entries);

  std::vector<Point> points;
  points.reserve(colors.size());
  for (const ShownCount &c : colors) {
    const Lab &o = shown_oklab(c.shown);
    points.push_back(Point{o.l, o.a, o.b, c.weight});
  }
  const bool thorough = request.refine && fit_is_thorough(colors);
  const size_t n = std::max<size_t>(colors.size(), 1);
  const int starts =
      thorough ? static_cast<int>(std::clamp<size_t>(kStartBudget / n, kRestarts, kThoroughStarts)) : kRestarts;
  double best_error = 1e300;
  for (int start = 0; start < starts; ++start) {
    std::vector<uint16_t> candidate;
    const double e = run_start(context, colors, points, request, fixed_entries, start, thorough, candidate);
    if (e < best_error) {
      best_error = e;
      entries = candidate;
    }
  }
  if (thorough) {
    const int swaps = static_cast<int>(std::clamp<size_t>(kSwapBudget / n, 4, kSwapTries));
    return swap_search(context, colors, entries, fixed, request.excluded, swaps, kThoroughRounds, best_error);
  }
  // The best start is refined to the end.
  if (request.refine) {
    const double e = refine(context, colors, entries, fixed, request.excluded, kRefineRounds);
    if (e >= 0) return e;
  }
  return palette_error(context, colors, entries);
}
