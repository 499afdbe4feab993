#include "fit/palette_stages.h"

namespace {

constexpr int kLloydRounds = 24;

}  // namespace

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

