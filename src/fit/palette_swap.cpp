#include <algorithm>

#include "fit/palette_stages.h"

namespace {

// What each entry's colours cost (`cost`), what they would cost if it went
// (`removal`, each colour going to its next nearest), and its worst-served
// colour with that colour's cost.
void measure_entries(FitContext &context, const std::vector<ShownCount> &colors, const std::vector<uint16_t> &entries,
                     std::vector<double> &removal, std::vector<double> &cost, std::vector<double> &worst,
                     std::vector<size_t> &worst_member) {
  removal.assign(entries.size(), 0);
  cost.assign(entries.size(), 0);
  worst.assign(entries.size(), -1);
  worst_member.assign(entries.size(), 0);
  const EntryPoints palette(entries);
  for (size_t i = 0; i < colors.size(); ++i) {
    double e1, e2;
    const size_t o = static_cast<size_t>(assign_two(context, colors[i].shown, palette, e1, e2));
    const double c1 = color_cost(colors[i], e1);
    removal[o] += color_cost(colors[i], e2) - c1;
    cost[o] += c1;
    if (c1 > worst[o]) {
      worst[o] = c1;
      worst_member[o] = i;
    }
  }
}

}  // namespace

// Swap search, for minima that moving entries one at a time cannot leave:
// the entry whose loss costs least goes to the worst-served colour of the
// entry whose colours cost most, and the palette is refined again; kept
// when the error falls. Each costly entry is tried once until a swap is
// kept. Returns the error. A rejected trial leaves the entries as they
// were, and what they cost is not measured again.
double swap_search(FitContext &context, const std::vector<ShownCount> &colors, std::vector<uint16_t> &entries,
                   size_t fixed, int excluded, int tries, int rounds, double total) {
  if (entries.size() < fixed + 2) return total;
  std::vector<uint8_t> tried(entries.size(), 0);
  std::vector<double> removal, cost, worst;
  std::vector<size_t> worst_member;
  bool measured = false;  // the four are those of the entries as they are
  for (int t = 0; t < tries; ++t) {
    if (!measured) {
      measure_entries(context, colors, entries, removal, cost, worst, worst_member);
      measured = true;
    }
    size_t split = entries.size();
    for (size_t j = 0; j < entries.size(); ++j) {
      if (tried[j] || worst[j] <= 0 || colors[worst_member[j]].shown == entries[j]) continue;
      if (split == entries.size() || cost[j] > cost[split]) split = j;
    }
    if (split == entries.size()) break;
    tried[split] = 1;
    size_t drop = entries.size();
    for (size_t j = fixed; j < entries.size(); ++j) {
      if (j == split) continue;
      if (drop == entries.size() || removal[j] < removal[drop]) drop = j;
    }
    const uint16_t target = colors[worst_member[split]].shown;
    if (drop == entries.size() || static_cast<int>(target) == excluded || has_entry(entries, target, entries.size())) {
      continue;
    }
    std::vector<uint16_t> trial = entries;
    trial[drop] = target;
    double e = refine(context, colors, trial, fixed, excluded, rounds, 1e-4);
    if (e < 0) e = palette_error(context, colors, trial);
    if (e < total) {
      total = e;
      entries = trial;
      std::fill(tried.begin(), tried.end(), 0);
      measured = false;
    }
  }
  return total;
}

