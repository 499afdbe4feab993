#include <algorithm>

#include "color/oklab.h"
#include "fit/palette_stages.h"

EntryPoints::EntryPoints(const std::vector<uint16_t> &palette) : entries(palette) {
  lab.reserve(palette.size());
  for (uint16_t e : palette) lab.push_back(shown_oklab(e));
}

// The places are kept in order of distance, and of index among equal
// distances, whatever order the entries are offered in.
int nearest_in_oklab(const Lab &o, const EntryPoints &palette, int skip, int near[kOklabCandidates],
                     double near_d[kOklabCandidates]) {
  int found = 0;
  const size_t n = palette.lab.size();
  for (size_t j = 0; j < n; ++j) {
    if (static_cast<int>(j) == skip) continue;
    // The distance is summed a coordinate at a time; once the three places
    // are taken, an entry whose partial sum already reaches the last of
    // them cannot take one (the sum only grows), and is left.
    const Lab &e = palette.lab[j];
    const double dl = o.l - e.l;
    double d = dl * dl;
    if (found == kOklabCandidates && d >= near_d[kOklabCandidates - 1]) continue;
    const double da = o.a - e.a;
    d += da * da;
    if (found == kOklabCandidates && d >= near_d[kOklabCandidates - 1]) continue;
    const double db = o.b - e.b;
    d += db * db;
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

bool offer_entry(const Lab &o, const EntryPoints &palette, int j, int near[kOklabCandidates],
                 double near_d[kOklabCandidates]) {
  const Lab &e = palette.lab[static_cast<size_t>(j)];
  const double dl = o.l - e.l, da = o.a - e.a, db = o.b - e.b;
  double d = dl * dl;
  d += da * da;
  d += db * db;
  auto before = [&](int k) { return d < near_d[k] || (d == near_d[k] && j < near[k]); };
  if (!before(kOklabCandidates - 1)) return false;
  int at = kOklabCandidates - 1;
  while (at > 0 && before(at - 1)) {
    near[at] = near[at - 1];
    near_d[at] = near_d[at - 1];
    --at;
  }
  near[at] = j;
  near_d[at] = d;
  return true;
}

int pick_by_difference(FitContext &context, uint16_t shown, const std::vector<uint16_t> &entries,
                       const int near[kOklabCandidates], int found, double &error) {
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

int assign(FitContext &context, uint16_t shown, const EntryPoints &palette, double &error) {
  int near[kOklabCandidates] = {};
  double near_d[kOklabCandidates] = {};
  const int found = nearest_in_oklab(context.oklab[shown & 0x7FFF], palette, -1, near, near_d);
  return pick_by_difference(context, shown, palette.entries, near, found, error);
}

// The entry nearest to `shown` by CIEDE2000 among the few nearest in
// Oklab, its error, and the error at the next of them (what the colour
// would cost if its entry went).
int assign_two(FitContext &context, uint16_t shown, const EntryPoints &palette, double &first, double &second) {
  const std::vector<uint16_t> &entries = palette.entries;
  const int best = assign(context, shown, palette, first);
  // The next few nearest in Oklab, leaving out the entry taken.
  int near[kOklabCandidates] = {};
  double near_d[kOklabCandidates] = {};
  const int found = nearest_in_oklab(context.oklab[shown & 0x7FFF], palette, best, near, near_d);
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
