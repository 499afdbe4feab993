// Features of a region: small areas of like colour whose colour stands
// apart from every area beside them (a dragonfly on a meadow, a glint on a
// drop), which a palette chosen for the mean error alone gives up first.
// Areas are grown as in Felzenszwalb and Huttenlocher's graph
// segmentation, on CIEDE2000 between neighbouring pixels (the error that
// is reported, so that the fitter serves the areas a viewer, or
// fit-bench's measure, sees); the edges are put in order by fine buckets
// of that distance instead of a full sort, and each pair of colours is
// measured once through the fit's remembered differences. Neighbours are
// the pixels beside each other in the region's own picture: on the screen
// for the backgrounds, inside one cell for the sprite regions (cells are
// drawn apart).
#include <algorithm>

#include "color/ciede2000.h"
#include "fit/region_work.h"

namespace {

constexpr double kAreaScale = 30;        // how much larger than its inner edges a small area may grow
constexpr int kFeatureMinPixels = 6;     // an area smaller than this is a speck, not a feature
constexpr int kFeatureMaxPixels = 400;   // a larger one carries weight enough of its own
constexpr double kFeatureApart = 10;     // CIEDE2000 of its mean from every neighbouring area's
constexpr double kBucketsPerUnit = 32;   // edge distances in buckets of 1/32
constexpr int kBuckets = 3200;           // the last holds everything from 100 up

struct Edge {
  int p, q;
  double d;
  int bucket;
};

int find_root(std::vector<int> &parent, int i) {
  while (parent[static_cast<size_t>(i)] != i) {
    parent[static_cast<size_t>(i)] = parent[static_cast<size_t>(parent[static_cast<size_t>(i)])];
    i = parent[static_cast<size_t>(i)];
  }
  return i;
}

}  // namespace

int find_features(FitContext &context, const RegionWork &w, const std::vector<uint16_t> &shown,
                  std::vector<int> &area_of) {
  const size_t n = w.pixels.size();
  area_of.assign(n, -1);
  // The edges to the right and below, in buckets of distance. The pixels
  // are listed by group, row and column, so the one below a pixel is found
  // by a second walk that only goes forwards.
  std::vector<Edge> edges;
  edges.reserve(2 * n);
  std::vector<int> bucket_size(kBuckets + 1, 0);
  auto before = [&](size_t j, int group, int x, int y) {
    const RegionPixel &q = w.pixels[j];
    return q.group != group ? q.group < group : q.y != y ? q.y < y : q.x < x;
  };
  size_t below = 0;
  for (size_t i = 0; i < n; ++i) {
    if (w.kind[i] != kOpaque) continue;
    const RegionPixel &p = w.pixels[i];
    while (below < n && before(below, p.group, p.x, p.y + 1)) ++below;
    for (int k = 0; k < 2; ++k) {
      const size_t j = k == 0 ? i + 1 : below;
      if (j >= n || w.kind[j] != kOpaque) continue;
      const RegionPixel &q = w.pixels[j];
      if (q.group != p.group || q.x != p.x + (k == 0) || q.y != p.y + (k == 1)) continue;
      const uint16_t a = shown[i], b = shown[j];
      const double d = a == b ? 0 : shown_ciede2000(context, std::min(a, b), std::max(a, b));
      const int bucket = std::min(kBuckets - 1, static_cast<int>(d * kBucketsPerUnit));
      edges.push_back(Edge{static_cast<int>(i), static_cast<int>(j), d, bucket});
      ++bucket_size[static_cast<size_t>(bucket) + 1];
    }
  }
  for (int b = 0; b < kBuckets; ++b) bucket_size[static_cast<size_t>(b) + 1] += bucket_size[static_cast<size_t>(b)];
  std::vector<int> order(edges.size());
  for (size_t e = 0; e < edges.size(); ++e) {
    order[static_cast<size_t>(bucket_size[static_cast<size_t>(edges[e].bucket)]++)] = static_cast<int>(e);
  }
  // Areas grow while an edge is no longer than the inner edges of both
  // plus kAreaScale over their size.
  std::vector<int> parent(n), size(n, 1);
  std::vector<double> inner(n, 0);
  for (size_t i = 0; i < n; ++i) parent[i] = static_cast<int>(i);
  for (int e : order) {
    const Edge &edge = edges[static_cast<size_t>(e)];
    const int p = find_root(parent, edge.p), q = find_root(parent, edge.q);
    if (p == q) continue;
    const size_t up = static_cast<size_t>(p), uq = static_cast<size_t>(q);
    const double limit = std::min(inner[up] + kAreaScale / size[up], inner[uq] + kAreaScale / size[uq]);
    if (edge.d > limit) continue;
    parent[uq] = p;
    size[up] += size[uq];
    inner[up] = std::max(std::max(inner[up], inner[uq]), edge.d);
  }
  // Each area's mean, and its distance to the nearest area beside it.
  std::vector<LabColor> sum(n, LabColor{0, 0, 0});
  std::vector<int> root(n, -1);
  for (size_t i = 0; i < n; ++i) {
    if (w.kind[i] != kOpaque) continue;
    root[i] = find_root(parent, static_cast<int>(i));
    const LabColor &o = context.lab[shown[i]];
    LabColor &s = sum[static_cast<size_t>(root[i])];
    s = LabColor{s.l + o.l, s.a + o.a, s.b + o.b};
  }
  // Only an area of a feature's size that no neighbour has yet come within
  // kFeatureApart of needs its neighbours measured.
  std::vector<double> nearest(n, 1e300);  // CIEDE2000 of the means
  auto open = [&](size_t r) {
    return size[r] >= kFeatureMinPixels && size[r] <= kFeatureMaxPixels && nearest[r] > kFeatureApart;
  };
  for (const Edge &edge : edges) {
    const size_t p = static_cast<size_t>(root[static_cast<size_t>(edge.p)]);
    const size_t q = static_cast<size_t>(root[static_cast<size_t>(edge.q)]);
    if (p == q || !(open(p) || open(q))) continue;
    const double np = size[p], nq = size[q];
    const double d = ciede2000(LabColor{sum[p].l / np, sum[p].a / np, sum[p].b / np},
                               LabColor{sum[q].l / nq, sum[q].a / nq, sum[q].b / nq});
    nearest[p] = std::min(nearest[p], d);
    nearest[q] = std::min(nearest[q], d);
  }
  std::vector<int> index(n, -1);  // of each feature, by its root
  int areas = 0;
  for (size_t i = 0; i < n; ++i) {
    if (w.kind[i] != kOpaque) continue;
    const size_t r = static_cast<size_t>(root[i]);
    // A feature: of a feature's size, with areas beside it, none within kFeatureApart.
    if (!open(r) || nearest[r] >= 1e300) continue;
    if (index[r] < 0) index[r] = areas++;
    area_of[i] = index[r];
  }
  return areas;
}
