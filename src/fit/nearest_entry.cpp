#include <algorithm>

#include "color/oklab.h"
#include "fit/palette_stages.h"

// The indices of the (at most kOklabCandidates) entries nearest to `o`
// in Oklab, nearest first, leaving out entry `skip`; returns how many.
EntryPoints::EntryPoints(const std::vector<uint16_t> &palette) : entries(palette) {
  lab.reserve(palette.size());
  for (uint16_t e : palette) lab.push_back(shown_oklab(e));
}

int nearest_in_oklab(const Lab &o, const EntryPoints &palette, int skip, int near[kOklabCandidates]) {
  double near_d[kOklabCandidates] = {};
  int found = 0;
  const size_t n = palette.lab.size();
  for (size_t j = 0; j < n; ++j) {
    if (static_cast<int>(j) == skip) continue;
    const double d = oklab_distance2(o, palette.lab[j]);
    int at = found < kOklabCandidates ? found++ : kOklabCandidates;
    while (at > 0 && near_d[at - 1] > d) {
      if (at < kOklabCandidates) {
        near[at] = near[at - 1];
        near_d[at] = near_d[at - 1];
      }
      --at;
    }
    if (at < kOklabCandidates) {
      near[at] = static_cast<int>(j);
      near_d[at] = d;
    }
  }
  return found;
}

// The entry among the few nearest in Oklab that is nearest by CIEDE2000.
int assign(FitContext &context, uint16_t shown, const EntryPoints &palette, double &error) {
  const std::vector<uint16_t> &entries = palette.entries;
  int near[kOklabCandidates] = {};
  const int found = nearest_in_oklab(shown_oklab(shown), palette, -1, near);
  int best = near[0];
  error = 1e300;
  for (int i = 0; i < found; ++i) {
    const double e = shown_ciede2000(context, shown, entries[static_cast<size_t>(near[i])]);
    if (e < error || (e == error && near[i] < best)) {
      error = e;
      best = near[i];
    }
  }
  return best;
}

// The entry nearest to `shown` by CIEDE2000 among the few nearest in
// Oklab, its error, and the error at the next of them (what the colour
// would cost if its entry went).
int assign_two(FitContext &context, uint16_t shown, const EntryPoints &palette, double &first, double &second) {
  const std::vector<uint16_t> &entries = palette.entries;
  const int best = assign(context, shown, palette, first);
  // The next few nearest in Oklab, leaving out the entry taken.
  int near[kOklabCandidates] = {};
  const int found = nearest_in_oklab(shown_oklab(shown), palette, best, near);
  second = 1e300;
  for (int i = 0; i < found; ++i) {
    second = std::min(second, shown_ciede2000(context, shown, entries[static_cast<size_t>(near[i])]));
  }
  return best;
}


int nearest_entry(FitContext &context, uint16_t shown, const std::vector<uint16_t> &entries, double *error) {
  double e;
  const int best = assign(context, shown, EntryPoints(entries), e);
  if (error != nullptr) *error = e;
  return best;
}

double palette_error(FitContext &context, const std::vector<ShownCount> &colors, const std::vector<uint16_t> &entries) {
  const EntryPoints palette(entries);
  double total = 0;
  for (const ShownCount &c : colors) {
    double e;
    assign(context, c.shown, palette, e);
    total += e * c.weight;
  }
  return total;
}
