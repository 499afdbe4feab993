#include <algorithm>

#include "color/oklab.h"
#include "fit/palette_stages.h"

EntryPoints::EntryPoints(const std::vector<uint16_t> &palette) : entries(palette) {
  lab.reserve(palette.size());
  for (uint16_t e : palette) lab.push_back(shown_oklab(e));
  for (size_t j = 0; j < palette.size(); ++j) by_lightness.push_back(static_cast<int>(j));
  std::sort(by_lightness.begin(), by_lightness.end(), [&](int x, int y) {
    const double lx = lab[static_cast<size_t>(x)].l, ly = lab[static_cast<size_t>(y)].l;
    return lx != ly ? lx < ly : x < y;
  });
  for (int j : by_lightness) lightness.push_back(lab[static_cast<size_t>(j)].l);
}

namespace {

// Puts entry `j` at squared distance `d` into the places, kept in order of
// distance and of index among equals, when it comes before the last taken;
// returns whether it took a place. Inline: the search's inner loop and
// every offer run through it.
inline bool take_place(int j, double d, int near[kOklabCandidates], double near_d[kOklabCandidates], int &found) {
  auto before = [&](int k) { return d < near_d[k] || (d == near_d[k] && j < near[k]); };
  int at = found;
  if (found == kOklabCandidates) {
    if (!before(kOklabCandidates - 1)) return false;
    at = kOklabCandidates - 1;
  } else {
    ++found;
  }
  while (at > 0 && before(at - 1)) {
    near[at] = near[at - 1];
    near_d[at] = near_d[at - 1];
    --at;
  }
  near[at] = j;
  near_d[at] = d;
  return true;
}

}  // namespace

// The entries are visited outwards from the colour's lightness; a side is
// left once its difference in lightness alone puts it beyond the last place
// (the rest of the distance only adds).
int nearest_in_oklab(const Lab &o, const EntryPoints &palette, int skip, int near[kOklabCandidates],
                     double near_d[kOklabCandidates]) {
  int found = 0;
  double worst = 1e300;  // the last place's distance, once all are taken
  const int n = static_cast<int>(palette.lightness.size());
  const double *lightness = palette.lightness.data();
  int hi = static_cast<int>(std::lower_bound(lightness, lightness + n, o.l) - lightness);
  int lo = hi - 1;
  while (lo >= 0 || hi < n) {
    const double dlo = lo >= 0 ? o.l - lightness[lo] : 1e300;
    const double dhi = hi < n ? lightness[hi] - o.l : 1e300;
    const bool low_side = dlo <= dhi;
    const double dl = low_side ? dlo : dhi;
    double d = dl * dl;
    if (d > worst) break;
    const int j = palette.by_lightness[static_cast<size_t>(low_side ? lo-- : hi++)];
    if (j == skip) continue;
    const Lab &e = palette.lab[static_cast<size_t>(j)];
    const double da = o.a - e.a;
    d += da * da;
    if (d > worst) continue;
    const double db = o.b - e.b;
    d += db * db;
    if (d > worst) continue;
    take_place(j, d, near, near_d, found);
    if (found == kOklabCandidates) worst = near_d[kOklabCandidates - 1];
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
  int found = kOklabCandidates;  // every place is taken
  return take_place(j, d, near, near_d, found);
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
    total += color_cost(c, e);
  }
  return total;
}
