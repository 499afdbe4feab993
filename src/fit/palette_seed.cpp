/*
 * Turns weighted Oklab points into starting centres for k-means, and turns centres into palette
 * entries. Both seeders give the same result for the same input: one splits boxes of point
 * indices, the other draws points by a seeded generator. Either may return fewer than k centres
 * when the points have no spread left to use. Snapping works on a caller's entry list, which is
 * both its output and its record of colours already taken.
 */
#include <algorithm>

#include "color/oklab.h"
#include "fit/palette_stages.h"

namespace {

// Red lies in the low bits, and each channel must be 0 to 31 or it spills into the next: (1, 2, 3)
// gives 1 + 64 + 3072 = 3137.
uint16_t bgr555(int r, int g, int b) { return static_cast<uint16_t>(r | (g << 5) | (b << 10)); }

// A small deterministic generator for the k-means++ starts.
uint32_t next_random(uint32_t &state) {
  state = state * 1664525u + 1013904223u;
  // The low bits of such a generator repeat soonest, so they are dropped; 24 bits remain.
  return state >> 8;
}

}  // namespace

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
  // Sums squared deviation per axis as q - m * m / w, not divided by weight, so heavy boxes score
  // higher. Values 1 and 3 of weight 1 give 10 - 16 / 2 = 2.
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
    // The picked box has the largest error, so when it has none, no other box is worth splitting.
    if (box.members.size() < 2 || box.sse <= 0) break;
    const int axis = box.axis;
    // Equal values fall back to the index, since std::sort does not keep their order.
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
    // Both halves keep at least one member. Values 0, 0, 9 of equal weight have mean 3, so the cut
    // is 2.
    size_t cut = 1;
    while (cut < box.members.size() - 1 && axis_value(box.members[cut], axis) <= m) ++cut;
    Box upper;
    upper.members.assign(box.members.begin() + static_cast<long>(cut), box.members.end());
    box.members.resize(cut);
    measure(box);
    measure(upper);
    // This may reallocate the boxes and invalidate `box`, so it comes last.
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
  std::vector<double> share(points.size(), 0);  // nearest times weight
  while (centres.size() < k) {
    double total = 0;
    // Only the newest centre needs measuring; `nearest` already holds the minimum over the earlier
    // ones.
    const Point c = centres.back();
    for (size_t i = 0; i < points.size(); ++i) {
      // A point already nearer to an earlier centre than the new one's
      // partial distance keeps its distance.
      const Point &p = points[i];
      const double dl = p.l - c.l;
      double d = dl * dl;
      if (d < nearest[i]) {
        const double da = p.a - c.a, db = p.b - c.b;
        d += da * da;
        d += db * db;
        if (d < nearest[i]) {
          nearest[i] = d;
          share[i] = d * p.w;
        }
      }
      total += share[i];
    }
    // Every point with weight now coincides with a centre.
    if (total <= 0) break;
    // Picks in proportion to share: with shares 1, 0, 3 and a draw of 0.5, the target 2 falls to
    // 1, 1, then -1 - 1 = -2, picking the third.
    double target = total * (next_random(state) / 16777216.0);
    // Stands if rounding leaves the target above zero after the last share.
    size_t pick = points.size() - 1;
    for (size_t i = 0; i < points.size(); ++i) {
      target -= share[i];
      if (target <= 0) {
        pick = i;
        break;
      }
    }
    centres.push_back(points[pick]);
  }
  return centres;
}

// Snaps k-means centres (after the first `fixed`) to the colours the
// console shows, each entry once, appending them to `entries`.
void snap_centres(const std::vector<Point> &centres, size_t fixed, int excluded, std::vector<uint16_t> &entries) {
  for (size_t j = fixed; j < centres.size(); ++j) {
    const Point &c = centres[j];
    uint16_t s = nearest_shown(c.l, c.a, c.b, excluded);
    if (has_entry(entries, s, entries.size())) {
      // Taken already: the nearest free shown colour near it.
      double best_d = 1e300;
      // Taken from `s` before the loops change it, so the window of one step a channel stays put.
      const int r0 = s & 31, g0 = (s >> 5) & 31, b0 = (s >> 10) & 31;
      for (int r = std::max(0, r0 - 1); r <= std::min(31, r0 + 1); ++r) {
        for (int g = std::max(0, g0 - 1); g <= std::min(31, g0 + 1); ++g) {
          for (int b = std::max(0, b0 - 1); b <= std::min(31, b0 + 1); ++b) {
            const uint16_t t = bgr555(r, g, b);
            if (has_entry(entries, t, entries.size()) || static_cast<int>(t) == excluded) continue;
            // Measured from the centre itself, not from its snapped colour.
            const double d = oklab_distance2(Lab{c.l, c.a, c.b}, shown_oklab(t));
            if (d < best_d) {
              best_d = d;
              s = t;
            }
          }
        }
      }
      // No neighbour was free, so this centre adds no entry.
      if (has_entry(entries, s, entries.size())) continue;
    }
    entries.push_back(s);
  }
}

