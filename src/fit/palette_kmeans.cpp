// Weighted k-means (Lloyd's rounds) in Oklab. Most points keep their
// centre from one round to the next, so each point carries a lower bound
// on its distance to every other centre (Hamerly's bound): while the
// distance to its own centre stays below that bound, or below half the gap
// from its centre to the nearest other, no other centre can be nearer and
// the others are not measured. The assignments, and so the centres and the
// error, are those of measuring every centre; a margin far above rounding
// keeps that so in floating point.

#include <algorithm>
#include <cmath>

#include "fit/palette_stages.h"

namespace {

constexpr int kLloydRounds = 24;
constexpr double kBoundMargin = 1 - 1e-9;  // a bound is trusted only this far

double distance2(const Point &p, const Point &c) {
  const double dl = p.l - c.l, da = p.a - c.a, db = p.b - c.b;
  return dl * dl + da * da + db * db;
}

// Half the distance from each centre to its nearest other centre.
void half_gaps(const std::vector<Point> &centres, std::vector<double> &half_gap) {
  const size_t k = centres.size();
  for (size_t j = 0; j < k; ++j) {
    double nearest = 1e300;
    for (size_t m = 0; m < k; ++m) {
      if (m != j) nearest = std::min(nearest, distance2(centres[j], centres[m]));
    }
    half_gap[j] = k > 1 ? 0.5 * std::sqrt(nearest) : 1e300;
  }
}

// The nearest centre to `p` (the first of equals), its squared distance,
// and the distance to the next nearest.
int nearest_centre(const Point &p, const std::vector<Point> &centres, double &best_d, double &second) {
  int best = 0;
  best_d = 1e300;
  double second_d = 1e300;
  for (size_t j = 0; j < centres.size(); ++j) {
    // Summed a coordinate at a time: a centre whose partial sum reaches the
    // second nearest so far changes neither.
    const Point &c = centres[j];
    const double dl = p.l - c.l;
    double d = dl * dl;
    if (d >= second_d) continue;
    const double da = p.a - c.a;
    d += da * da;
    if (d >= second_d) continue;
    const double db = p.b - c.b;
    d += db * db;
    if (d < best_d) {
      second_d = best_d;
      best_d = d;
      best = static_cast<int>(j);
    } else if (d < second_d) {
      second_d = d;
    }
  }
  second = second_d < 1e300 ? std::sqrt(second_d) : 1e300;
  return best;
}

}  // namespace

// Weighted k-means in Oklab from the given centres; returns the SSE.
double lloyd(const std::vector<Point> &points, std::vector<Point> &centres, int fixed) {
  const size_t k = centres.size();
  std::vector<int> owner(points.size(), -1);
  std::vector<double> lower(points.size(), 0), half_gap(k, 0);
  double sse = 0, last_sse = 0;
  for (int round = 0; round < kLloydRounds; ++round) {
    bool changed = false;
    sse = 0;
    std::vector<Point> sum(k, Point{0, 0, 0, 0});
    half_gaps(centres, half_gap);
    for (size_t i = 0; i < points.size(); ++i) {
      const Point &p = points[i];
      int best = owner[i];
      double best_d = 0;
      bool settled = false;
      if (best >= 0) {
        best_d = distance2(p, centres[static_cast<size_t>(best)]);
        const double bound = std::max(lower[i], half_gap[static_cast<size_t>(best)]) * kBoundMargin;
        settled = bound > 0 && best_d < bound * bound;
      }
      if (!settled) best = nearest_centre(p, centres, best_d, lower[i]);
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
    double moved = 0;
    for (size_t j = static_cast<size_t>(fixed); j < k; ++j) {
      if (sum[j].w <= 0) continue;
      const Point next{sum[j].l / sum[j].w, sum[j].a / sum[j].w, sum[j].b / sum[j].w, 0};
      moved = std::max(moved, distance2(centres[j], next));
      centres[j] = next;
    }
    // Every other centre came at most `moved` nearer.
    const double step = std::sqrt(moved) / kBoundMargin;
    for (double &l : lower) l = std::max(0.0, l - step);
  }
  return sse;
}
