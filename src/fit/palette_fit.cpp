#include "fit/palette_fit.h"

#include <algorithm>

#include "color/ciede2000.h"
#include "color/oklab.h"

namespace {

constexpr int kRestarts = 3;
constexpr int kLloydRounds = 24;
constexpr int kRefineRounds = 12;     // at most, for the palette kept
constexpr int kStartRefineRounds = 3; // for each start, to choose among them
constexpr int kOklabCandidates = 3;  // entries a colour is measured against by CIEDE2000
// Regions with at most this many shown colours are fitted thoroughly.
constexpr size_t kThoroughColors = 3000;
constexpr int kThoroughStarts = 8;  // at most; fewer as the colours grow
constexpr int kThoroughRounds = 30;
constexpr int kSwapTries = 24;      // at most
constexpr size_t kStartBudget = 12000;  // colours times starts
constexpr size_t kSwapBudget = 24000;   // colours times swaps tried


struct Point {
  double l, a, b, w;
};

uint16_t bgr555(int r, int g, int b) { return static_cast<uint16_t>(r | (g << 5) | (b << 10)); }

// A small deterministic generator for the k-means++ starts.
uint32_t next_random(uint32_t &state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// Weighted k-means in Oklab from the given centres; returns the SSE.
double lloyd(const std::vector<Point> &points, std::vector<Point> &centres, int fixed) {
  const size_t k = centres.size();
  std::vector<int> owner(points.size(), -1);
  double sse = 0, last_sse = 0;
  for (int round = 0; round < kLloydRounds; ++round) {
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
    for (size_t j = static_cast<size_t>(fixed); j < k; ++j) {
      if (sum[j].w <= 0) continue;
      centres[j] = Point{sum[j].l / sum[j].w, sum[j].a / sum[j].w, sum[j].b / sum[j].w, 0};
    }
  }
  return sse;
}

// Splits the set of points into k boxes, always the box with the largest
// weighted variance, across its widest axis at its weighted mean.
std::vector<Point> variance_split(const std::vector<Point> &points, size_t k) {
  struct Box {
    std::vector<int> members;
    double sse;
    int axis;
  };
  auto axis_value = [&](int i, int axis) {
    const Point &p = points[static_cast<size_t>(i)];
    return axis == 0 ? p.l : axis == 1 ? p.a : p.b;
  };
  auto measure = [&](Box &box) {
    double w = 0, m[3] = {0, 0, 0}, q[3] = {0, 0, 0};
    for (int i : box.members) {
      const Point &p = points[static_cast<size_t>(i)];
      w += p.w;
      for (int a = 0; a < 3; ++a) {
        const double v = axis_value(i, a);
        m[a] += v * p.w;
        q[a] += v * v * p.w;
      }
    }
    box.sse = 0;
    box.axis = 0;
    double widest = -1;
    for (int a = 0; a < 3; ++a) {
      const double var = w > 0 ? q[a] - m[a] * m[a] / w : 0;
      box.sse += var;
      if (var > widest) {
        widest = var;
        box.axis = a;
      }
    }
  };
  std::vector<Box> boxes(1);
  for (size_t i = 0; i < points.size(); ++i) boxes[0].members.push_back(static_cast<int>(i));
  measure(boxes[0]);
  while (boxes.size() < k) {
    size_t pick = 0;
    for (size_t i = 1; i < boxes.size(); ++i) {
      if (boxes[i].sse > boxes[pick].sse) pick = i;
    }
    Box &box = boxes[pick];
    if (box.members.size() < 2 || box.sse <= 0) break;
    const int axis = box.axis;
    std::sort(box.members.begin(), box.members.end(), [&](int x, int y) {
      const double vx = axis_value(x, axis), vy = axis_value(y, axis);
      return vx != vy ? vx < vy : x < y;
    });
    double w = 0, m = 0;
    for (int i : box.members) {
      w += points[static_cast<size_t>(i)].w;
      m += axis_value(i, axis) * points[static_cast<size_t>(i)].w;
    }
    m /= w;
    size_t cut = 1;
    while (cut < box.members.size() - 1 && axis_value(box.members[cut], axis) <= m) ++cut;
    Box upper;
    upper.members.assign(box.members.begin() + static_cast<long>(cut), box.members.end());
    box.members.resize(cut);
    measure(box);
    measure(upper);
    boxes.push_back(std::move(upper));
  }
  std::vector<Point> centres;
  for (const Box &box : boxes) {
    Point c{0, 0, 0, 0};
    for (int i : box.members) {
      const Point &p = points[static_cast<size_t>(i)];
      c.l += p.l * p.w;
      c.a += p.a * p.w;
      c.b += p.b * p.w;
      c.w += p.w;
    }
    centres.push_back(Point{c.l / c.w, c.a / c.w, c.b / c.w, 0});
  }
  return centres;
}

// k-means++ seeding with a fixed seed.
std::vector<Point> spread_start(const std::vector<Point> &points, size_t k, uint32_t seed) {
  std::vector<Point> centres;
  std::vector<double> nearest(points.size(), 1e300);
  uint32_t state = seed;
  // The first centre: the heaviest point.
  size_t first = 0;
  for (size_t i = 1; i < points.size(); ++i) {
    if (points[i].w > points[first].w) first = i;
  }
  centres.push_back(points[first]);
  while (centres.size() < k) {
    double total = 0;
    const Point &c = centres.back();
    for (size_t i = 0; i < points.size(); ++i) {
      const double dl = points[i].l - c.l, da = points[i].a - c.a, db = points[i].b - c.b;
      nearest[i] = std::min(nearest[i], dl * dl + da * da + db * db);
      total += nearest[i] * points[i].w;
    }
    if (total <= 0) break;
    double target = total * (next_random(state) / 16777216.0);
    size_t pick = points.size() - 1;
    for (size_t i = 0; i < points.size(); ++i) {
      target -= nearest[i] * points[i].w;
      if (target <= 0) {
        pick = i;
        break;
      }
    }
    centres.push_back(points[pick]);
  }
  return centres;
}

bool holds(const std::vector<uint16_t> &entries, uint16_t c, size_t skip) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i != skip && entries[i] == c) return true;
  }
  return false;
}

// CIEDE2000 of two shown colours, remembered: the search measures the same
// pairs round after round, and the measure is most of its time. A slot
// holds one pair; the value is the same whether it is found or computed.
struct DifferenceSlot {
  uint32_t key;
  double value;
};
constexpr uint32_t kDifferenceSlots = 1u << 18;

double shown_ciede2000(uint16_t x, uint16_t y) {
  static std::vector<DifferenceSlot> slots(kDifferenceSlots, DifferenceSlot{0xFFFFFFFFu, 0});
  const uint32_t key = static_cast<uint32_t>(x) | (static_cast<uint32_t>(y) << 15);
  DifferenceSlot &slot = slots[(key * 2654435761u) >> 14];
  if (slot.key != key) {
    slot.key = key;
    slot.value = ciede2000(shown_lab(x), shown_lab(y));
  }
  return slot.value;
}

// The indices of the (at most kOklabCandidates) entries nearest to `shown`
// in Oklab, nearest first, leaving out entry `skip`; returns how many.
int nearest_in_oklab(uint16_t shown, const std::vector<uint16_t> &entries, int skip, int near[kOklabCandidates]) {
  const Lab &o = shown_oklab(shown);
  double near_d[kOklabCandidates] = {};
  int found = 0;
  for (size_t j = 0; j < entries.size(); ++j) {
    if (static_cast<int>(j) == skip) continue;
    const double d = oklab_distance2(o, shown_oklab(entries[j]));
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
int assign(uint16_t shown, const std::vector<uint16_t> &entries, double &error) {
  int near[kOklabCandidates] = {};
  const int found = nearest_in_oklab(shown, entries, -1, near);
  int best = near[0];
  error = 1e300;
  for (int i = 0; i < found; ++i) {
    const double e = shown_ciede2000(shown, entries[static_cast<size_t>(near[i])]);
    if (e < error || (e == error && near[i] < best)) {
      error = e;
      best = near[i];
    }
  }
  return best;
}

// One colour per entry the cost would be measured against: the sums of
// weighted CIEDE2000 of the entry's members to a candidate colour.
double members_cost(const std::vector<ShownCount> &colors, const std::vector<size_t> &members, uint16_t candidate,
                    double bound) {
  double total = 0;
  for (size_t i : members) {
    total += shown_ciede2000(colors[i].shown, candidate) * colors[i].weight;
    if (total >= bound) break;  // already worse than the best so far
  }
  return total;
}

// Minimises the reported error itself (the weighted sum of CIEDE2000, not
// of squared distances): each colour goes to its nearest entry by
// CIEDE2000; each free entry then moves to whichever of a few candidates
// serves its members best: the Weiszfeld step towards their CIEDE2000
// median, their heaviest colour (which is the median when it holds most of
// the weight, so that the main colours of pixel art stay exact), and its
// neighbours on the 15-bit grid. Repeats while anything moves.
void refine(const std::vector<ShownCount> &colors, std::vector<uint16_t> &entries, size_t fixed, int excluded,
            int rounds, double min_gain = 1e-3) {
  std::vector<int> owner(colors.size());
  std::vector<double> error(colors.size());
  double last_total = 0;
  // An entry that stayed put last round and keeps the same colours would
  // stay put again: its candidates and their costs are the same.
  std::vector<std::vector<size_t>> last_members(entries.size());
  std::vector<uint8_t> settled(entries.size(), 0);
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::vector<size_t>> members(entries.size());
    size_t worst_color = 0;
    double worst_error = -1, total = 0;
    for (size_t i = 0; i < colors.size(); ++i) {
      owner[i] = assign(colors[i].shown, entries, error[i]);
      members[static_cast<size_t>(owner[i])].push_back(i);
      total += error[i] * colors[i].weight;
      if (error[i] * colors[i].weight > worst_error) {
        worst_error = error[i] * colors[i].weight;
        worst_color = i;
      }
    }
    // Rounds that gain less than min_gain (a share of the error) are not
    // worth their time.
    if (round > 0 && last_total - total < min_gain * total) break;
    last_total = total;
    bool moved = false;
    for (size_t j = fixed; j < entries.size(); ++j) {
      const bool same = settled[j] && members[j] == last_members[j];
      settled[j] = 0;
      if (same && !members[j].empty()) {
        settled[j] = 1;
        continue;
      }
      if (members[j].empty()) {
        // An entry nobody uses takes the colour worst served.
        if (!holds(entries, colors[worst_color].shown, j) && static_cast<int>(colors[worst_color].shown) != excluded) {
          entries[j] = colors[worst_color].shown;
          moved = true;
        }
        continue;
      }
      Point centre{0, 0, 0, 0};
      size_t heaviest = members[j][0];
      for (size_t i : members[j]) {
        const Lab &o = shown_oklab(colors[i].shown);
        const double w = colors[i].weight / std::max(error[i], 0.25);
        centre.l += o.l * w;
        centre.a += o.a * w;
        centre.b += o.b * w;
        centre.w += w;
        if (colors[i].weight > colors[heaviest].weight) heaviest = i;
      }
      const uint16_t e = entries[j];
      const int r = e & 31, g = (e >> 5) & 31, b = (e >> 10) & 31;
      uint16_t candidates[9];
      int n = 0;
      candidates[n++] = colors[heaviest].shown;
      candidates[n++] = nearest_shown(centre.l / centre.w, centre.a / centre.w, centre.b / centre.w, excluded);
      const int steps[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
      for (const auto &st : steps) {
        const int nr = r + st[0], ng = g + st[1], nb = b + st[2];
        if (nr < 0 || nr > 31 || ng < 0 || ng > 31 || nb < 0 || nb > 31) continue;
        candidates[n++] = bgr555(nr, ng, nb);
      }
      double best = 0;
      for (size_t i : members[j]) best += error[i] * colors[i].weight;
      uint16_t best_c = e;
      for (int i = 0; i < n; ++i) {
        const uint16_t c = candidates[i];
        if (c == best_c || c == e || static_cast<int>(c) == excluded || holds(entries, c, j)) continue;
        const double v = members_cost(colors, members[j], c, best);
        if (v < best) {
          best = v;
          best_c = c;
        }
      }
      if (best_c != e) {
        entries[j] = best_c;
        moved = true;
      } else {
        settled[j] = 1;
      }
    }
    last_members.swap(members);
    if (!moved) break;
  }
}

// The entry nearest to `shown` by CIEDE2000 among the few nearest in
// Oklab, its error, and the error at the next of them (what the colour
// would cost if its entry went).
int assign_two(uint16_t shown, const std::vector<uint16_t> &entries, double &first, double &second) {
  const int best = assign(shown, entries, first);
  // The next few nearest in Oklab, leaving out the entry taken.
  int near[kOklabCandidates] = {};
  const int found = nearest_in_oklab(shown, entries, best, near);
  second = 1e300;
  for (int i = 0; i < found; ++i) {
    second = std::min(second, shown_ciede2000(shown, entries[static_cast<size_t>(near[i])]));
  }
  return best;
}

// Swap search, for minima that moving entries one at a time cannot leave:
// the entry whose loss costs least goes to the worst-served colour of the
// entry whose colours cost most, and the palette is refined again; kept
// when the error falls. Each costly entry is tried once until a swap is
// kept. Returns the error.
double swap_search(const std::vector<ShownCount> &colors, std::vector<uint16_t> &entries, size_t fixed, int excluded,
                   int tries, int rounds) {
  double total = palette_error(colors, entries);
  if (entries.size() < fixed + 2) return total;
  std::vector<uint8_t> tried(entries.size(), 0);
  for (int t = 0; t < tries; ++t) {
    std::vector<double> removal(entries.size(), 0), cost(entries.size(), 0), worst(entries.size(), -1);
    std::vector<size_t> worst_member(entries.size(), 0);
    for (size_t i = 0; i < colors.size(); ++i) {
      double e1, e2;
      const size_t o = static_cast<size_t>(assign_two(colors[i].shown, entries, e1, e2));
      const double w = colors[i].weight;
      removal[o] += (e2 - e1) * w;
      cost[o] += e1 * w;
      if (e1 * w > worst[o]) {
        worst[o] = e1 * w;
        worst_member[o] = i;
      }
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
    if (drop == entries.size() || static_cast<int>(target) == excluded || holds(entries, target, entries.size())) {
      continue;
    }
    std::vector<uint16_t> trial = entries;
    trial[drop] = target;
    refine(colors, trial, fixed, excluded, rounds, 1e-4);
    const double e = palette_error(colors, trial);
    if (e < total) {
      total = e;
      entries = trial;
      std::fill(tried.begin(), tried.end(), 0);
    }
  }
  return total;
}

// Snaps k-means centres (after the first `fixed`) to the colours the
// console shows, each entry once, appending them to `entries`.
void snap_centres(const std::vector<Point> &centres, size_t fixed, int excluded, std::vector<uint16_t> &entries) {
  for (size_t j = fixed; j < centres.size(); ++j) {
    const Point &c = centres[j];
    uint16_t s = nearest_shown(c.l, c.a, c.b, excluded);
    if (holds(entries, s, entries.size())) {
      // Taken already: the nearest free shown colour near it.
      double best_d = 1e300;
      const int r0 = s & 31, g0 = (s >> 5) & 31, b0 = (s >> 10) & 31;
      for (int r = std::max(0, r0 - 1); r <= std::min(31, r0 + 1); ++r) {
        for (int g = std::max(0, g0 - 1); g <= std::min(31, g0 + 1); ++g) {
          for (int b = std::max(0, b0 - 1); b <= std::min(31, b0 + 1); ++b) {
            const uint16_t t = bgr555(r, g, b);
            if (holds(entries, t, entries.size()) || static_cast<int>(t) == excluded) continue;
            const double d = oklab_distance2(Lab{c.l, c.a, c.b}, shown_oklab(t));
            if (d < best_d) {
              best_d = d;
              s = t;
            }
          }
        }
      }
      if (holds(entries, s, entries.size())) continue;
    }
    entries.push_back(s);
  }
}

}  // namespace

bool fit_is_thorough(const std::vector<ShownCount> &colors) {
  if (colors.size() > kThoroughColors) return false;
  // Where nearly every pixel is a colour of its own (noise), more search
  // buys little and costs the most: such regions are fitted as large ones.
  double pixels = 0;
  for (const ShownCount &c : colors) pixels += c.weight;
  return static_cast<double>(colors.size()) <= 0.7 * pixels;
}

void refine_palette(const std::vector<ShownCount> &colors, std::vector<uint16_t> &entries, size_t fixed,
                    int excluded) {
  refine(colors, entries, fixed, excluded, kRefineRounds);
}

int nearest_entry(uint16_t shown, const std::vector<uint16_t> &entries, double *error) {
  double e;
  const int best = assign(shown, entries, e);
  if (error != nullptr) *error = e;
  return best;
}

double palette_error(const std::vector<ShownCount> &colors, const std::vector<uint16_t> &entries) {
  double total = 0;
  for (const ShownCount &c : colors) {
    double e;
    assign(c.shown, entries, e);
    total += e * c.weight;
  }
  return total;
}

double fit_palette(const std::vector<ShownCount> &colors, const PaletteRequest &request,
                   std::vector<uint16_t> &entries) {
  entries = request.fixed;
  const size_t size = static_cast<size_t>(request.size);
  // Few enough colours: each is an entry (the fixed ones are not repeated).
  std::vector<uint16_t> own;
  for (const ShownCount &c : colors) {
    if (!holds(entries, c.shown, entries.size()) && static_cast<int>(c.shown) != request.excluded) own.push_back(c.shown);
  }
  bool excluded_used = false;
  for (const ShownCount &c : colors) excluded_used |= static_cast<int>(c.shown) == request.excluded;
  if (entries.size() + own.size() <= size && !excluded_used) {
    entries.insert(entries.end(), own.begin(), own.end());
    return 0;
  }

  std::vector<Point> points;
  points.reserve(colors.size());
  for (const ShownCount &c : colors) {
    const Lab &o = shown_oklab(c.shown);
    points.push_back(Point{o.l, o.a, o.b, c.weight});
  }
  const size_t fixed = entries.size();
  const size_t free_count = size > fixed ? size - fixed : 0;
  // Each start is run through k-means, snapped to the colours the console
  // shows and refined; the palette with the least reported error is kept.
  const std::vector<uint16_t> fixed_entries = entries;
  // Effort follows the work: a picture with few shown colours (a photograph
  // has some hundreds a region) gets more starts, each refined to the end,
  // and a swap search; one with thousands (noise) only three starts, each
  // refined a little, within the time a skin may take.
  const bool thorough = request.refine && fit_is_thorough(colors);
  const size_t n = std::max<size_t>(colors.size(), 1);
  const int starts = thorough ? static_cast<int>(std::clamp<size_t>(kStartBudget / n, kRestarts, kThoroughStarts)) : kRestarts;
  const int swaps = static_cast<int>(std::clamp<size_t>(kSwapBudget / n, 4, kSwapTries));
  double best_error = 1e300;
  std::vector<uint16_t> best_entries = entries;
  for (int start = 0; start < starts && free_count > 0; ++start) {
    std::vector<Point> centres;
    for (uint16_t f : fixed_entries) {
      const Lab &o = shown_oklab(f);
      centres.push_back(Point{o.l, o.a, o.b, 0});
    }
    const std::vector<Point> seeds =
        start == 0 ? variance_split(points, free_count) : spread_start(points, free_count, 12345u * static_cast<uint32_t>(start));
    centres.insert(centres.end(), seeds.begin(), seeds.end());
    const double sse = lloyd(points, centres, static_cast<int>(fixed));
    std::vector<uint16_t> candidate = fixed_entries;
    snap_centres(centres, fixed, request.excluded, candidate);
    // A rough palette (for comparing choices) is judged by its k-means
    // error, which costs nothing more.
    if (thorough) {
      refine(colors, candidate, fixed, request.excluded, kThoroughRounds, 1e-4);
    } else if (request.refine) {
      refine(colors, candidate, fixed, request.excluded, kStartRefineRounds);
    }
    const double e = request.refine ? palette_error(colors, candidate) : sse;
    if (e < best_error) {
      best_error = e;
      best_entries = candidate;
    }
  }
  entries = best_entries;
  if (thorough && free_count > 0) {
    return swap_search(colors, entries, fixed, request.excluded, swaps, kThoroughRounds);
  }
  // The best start is refined to the end.
  if (request.refine && free_count > 0) {
    refine(colors, entries, fixed, request.excluded, kRefineRounds);
    return palette_error(colors, entries);
  }
  return palette_error(colors, entries);
}
