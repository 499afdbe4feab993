// Mapping a region's pixels to its entries, with or without dither. Dither
// places a dot (an entry other than the pixel's nearest) only where it
// helps the eye: never at an edge, in texture or on a colour its entry
// serves; only between entries near enough to mix, or where the colour
// lies far enough on the way to the dot's entry that dots come close
// together; and only when the picture, blurred a little as the eye mixes
// it from a step away, comes nearer to the source for it.
#include <algorithm>

#include "color/ciede2000.h"
#include "color/oklab.h"
#include "fit/palette_stages.h"
#include "fit/region_work.h"

namespace {

// 8x8 Bayer thresholds, 0..63.
constexpr uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

constexpr double kSmoothOrdered = 0.02;    // Oklab; about 3 in CIEDE2000
constexpr double kSmoothDiffusion = 0.05;
constexpr double kOrderedSpan = 0.08;      // entries further apart show the pattern
constexpr double kDiffusionKept = 0.8;     // of a pixel's error passed on
constexpr double kCarryLimit = 0.08;       // of the error passed on, per Oklab axis
constexpr double kFlat = 0.01;             // a colour this near its entry is served
constexpr double kQuietDot = 4;            // CIEDE2000: a dot this near its neighbours may always be placed
constexpr double kDotShare = 1.0 / 3;      // else the colour lies at least this far on the way to it

// A region's entries while its pixels are mapped: their Oklab points and
// the nearest entry of each shown colour as found.
struct Mapping {
  FitContext &context;
  const RegionWork &w;
  const EntryPoints palette;
  std::vector<Lab> entry_lab;
  std::vector<int16_t> nearest;

  Mapping(FitContext &c, const RegionWork &work) : context(c), w(work), palette(work.entries), nearest(32768, -1) {
    for (uint16_t e : w.entries) entry_lab.push_back(shown_oklab(e));
  }
};

int nearest_of(Mapping &m, uint16_t s) {
  if (m.nearest[s] < 0) {
    double error;
    m.nearest[s] = static_cast<int16_t>(assign(m.context, s, m.palette, error));
  }
  return static_cast<int>(m.nearest[s]);
}

// The entry nearest to an Oklab point, leaving out entry `skip`.
int nearest_oklab(const Mapping &m, const Lab &p, int skip) {
  int best = -1;
  double best_d = 1e300;
  for (size_t j = 0; j < m.entry_lab.size(); ++j) {
    if (static_cast<int>(j) == skip) continue;
    const double d = oklab_distance2(p, m.entry_lab[j]);
    if (d < best_d) {
      best_d = d;
      best = static_cast<int>(j);
    }
  }
  return best;
}

// The entry a kept colour is written as, exactly and never dithered; -1
// when the pixel's colour is not kept (or found no entry).
int kept_entry(const Mapping &m, size_t i, uint16_t s) {
  const RegionWork &w = m.w;
  if (w.kept.empty()) return -1;
  const uint32_t c = w.image->at(w.pixels[i].x, w.pixels[i].y);
  if (std::find(w.kept.begin(), w.kept.end(), c) == w.kept.end()) return -1;
  const auto at = std::find(w.entries.begin(), w.entries.end(), s);
  return at == w.entries.end() ? -1 : static_cast<int>(at - w.entries.begin());
}

// A fringe pixel becomes the transparent colour or its nearest entry,
// whichever is nearer to it.
void map_fringe(Mapping &m, const RegionPixel &p, uint16_t s, uint32_t transparent, std::vector<double> &errors,
                RegionFitReport &report, PixelImage &out) {
  double to_entry;
  const int e = assign(m.context, s, m.palette, to_entry);
  const double to_clear = ciede2000(shown_lab(s), shown_lab(shown_of(transparent)));
  if (to_clear <= to_entry) {
    out.at(p.x, p.y) = transparent;
    errors.push_back(to_clear);
    ++report.fringe_to_transparent;
  } else {
    out.at(p.x, p.y) = m.w.written[static_cast<size_t>(e)];
    errors.push_back(to_entry);
    ++report.fringe_to_opaque;
  }
}

// Pixel `i` (of shown colour `s`) when it is not an opaque one to map: a
// transparent pixel stays as it is, a fringe takes map_fringe. True when it
// was one of those.
bool map_unless_opaque(Mapping &m, size_t i, uint16_t s, uint32_t transparent, std::vector<double> &errors,
                       RegionFitReport &report, PixelImage &out) {
  if (m.w.kind[i] == kTransparent) return true;
  if (m.w.kind[i] != kFringe) return false;
  map_fringe(m, m.w.pixels[i], s, transparent, errors, report, out);
  return true;
}

// One group (the region, or one cell) while it is dithered, on a grid of
// its box with a margin of one pixel, so that every pixel has eight
// neighbours to look at: which pixels are opaque, the entry each takes,
// and the source and the result as the eye sees them from a step away,
// each blurred by a 3x3 binomial filter over the group's opaque pixels
// (in CIELAB). Error diffusion's carried error is kept in Oklab.
struct Grid {
  int x0 = 0, y0 = 0, width = 0, height = 0, stride = 0;
  std::vector<int> pixel;         // index into the region's pixels, or -1
  std::vector<uint8_t> opaque;    // takes part in the blur
  std::vector<uint8_t> fixed;     // a kept colour: never dithered
  std::vector<int> choice;        // the entry an opaque pixel takes
  std::vector<Lab> source, shown;  // CIELAB of the source and of the entry taken
  std::vector<Lab> source_blur, shown_blur;
  std::vector<double> weight;     // of the blur at each pixel: its opaque neighbours' weights summed
  std::vector<double> seen;       // CIEDE2000 of the two blurs, -1 until asked
  std::vector<Lab> carry;
};

// The 3x3 binomial filter, in sixteenths, by offset.
constexpr double kBlur[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};

size_t grid_at(const Grid &g, int x, int y) {
  return static_cast<size_t>(y - g.y0 + 1) * static_cast<size_t>(g.stride) + static_cast<size_t>(x - g.x0 + 1);
}

Lab blur_at(const Grid &g, const std::vector<Lab> &lab, size_t at) {
  Lab sum{0, 0, 0};
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const size_t j = static_cast<size_t>(static_cast<long>(at) + dy * g.stride + dx);
      if (!g.opaque[j]) continue;
      const double k = kBlur[dy + 1][dx + 1];
      sum = Lab{sum.l + k * lab[j].l, sum.a + k * lab[j].a, sum.b + k * lab[j].b};
    }
  }
  const double n = g.weight[at];
  return Lab{sum.l / n, sum.a / n, sum.b / n};
}

// Lays out the group of pixels [begin, end) and gives each opaque pixel
// its nearest entry (or its kept one).
void lay_out(Mapping &m, size_t begin, size_t end, Grid &g) {
  const RegionWork &w = m.w;
  int x1 = w.pixels[begin].x, y1 = w.pixels[begin].y;
  g.x0 = x1;
  g.y0 = y1;
  for (size_t i = begin; i < end; ++i) {
    g.x0 = std::min(g.x0, w.pixels[i].x);
    g.y0 = std::min(g.y0, w.pixels[i].y);
    x1 = std::max(x1, w.pixels[i].x);
    y1 = std::max(y1, w.pixels[i].y);
  }
  g.width = x1 - g.x0 + 1;
  g.height = y1 - g.y0 + 1;
  g.stride = g.width + 2;
  const size_t n = static_cast<size_t>(g.stride) * static_cast<size_t>(g.height + 2);
  g.pixel.assign(n, -1);
  g.opaque.assign(n, 0);
  g.fixed.assign(n, 0);
  g.choice.assign(n, -1);
  g.source.assign(n, Lab{0, 0, 0});
  g.shown.assign(n, Lab{0, 0, 0});
  g.source_blur.assign(n, Lab{0, 0, 0});
  g.shown_blur.assign(n, Lab{0, 0, 0});
  g.weight.assign(n, 0);
  g.seen.assign(n, -1);
  g.carry.assign(n, Lab{0, 0, 0});
  for (size_t i = begin; i < end; ++i) {
    const RegionPixel &p = w.pixels[i];
    const size_t at = grid_at(g, p.x, p.y);
    g.pixel[at] = static_cast<int>(i);
    if (w.kind[i] != kOpaque) continue;
    const uint16_t s = shown_of(w.image->at(p.x, p.y));
    const int kept = kept_entry(m, i, s);
    g.opaque[at] = 1;
    g.fixed[at] = kept >= 0;
    g.choice[at] = kept >= 0 ? kept : nearest_of(m, s);
    g.source[at] = m.context.lab[s];
    g.shown[at] = m.context.lab[w.entries[static_cast<size_t>(g.choice[at])]];
  }
  for (size_t at = 0; at < n; ++at) {
    if (!g.opaque[at]) continue;
    double sum = 0;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (g.opaque[static_cast<size_t>(static_cast<long>(at) + dy * g.stride + dx)]) sum += kBlur[dy + 1][dx + 1];
      }
    }
    g.weight[at] = sum;
  }
  for (size_t at = 0; at < n; ++at) {
    if (!g.opaque[at]) continue;
    g.source_blur[at] = blur_at(g, g.source, at);
    g.shown_blur[at] = blur_at(g, g.shown, at);
  }
}

double seen_error(Grid &g, size_t at) {
  if (g.seen[at] < 0) g.seen[at] = ciede2000(g.shown_blur[at], g.source_blur[at]);
  return g.seen[at];
}

// A dot of entry `e` among pixels of entry `plain` stands out by how far the
// two lie apart. It may be placed where that is little, or where the
// colour lies at least kDotShare of the way from `plain` to `e` (in Oklab),
// so that such dots come at least that close together: sparser ones stand
// alone and show as specks, standing out more than the error they correct.
// What lies off the way between the two no dot of them corrects.
bool dot_allowed(Mapping &m, uint16_t s, int plain, int e) {
  const uint16_t a = m.w.entries[static_cast<size_t>(plain)], b = m.w.entries[static_cast<size_t>(e)];
  if (shown_ciede2000(m.context, a, b) <= kQuietDot) return true;
  const Lab &c = shown_oklab(s);
  const Lab &pa = m.entry_lab[static_cast<size_t>(plain)], &pb = m.entry_lab[static_cast<size_t>(e)];
  const double vx = pb.l - pa.l, vy = pb.a - pa.a, vz = pb.b - pa.b;
  const double along = (c.l - pa.l) * vx + (c.a - pa.a) * vy + (c.b - pa.b) * vz;
  return along >= kDotShare * (vx * vx + vy * vy + vz * vz);
}

// Gives the pixel at `at` entry `e` when that makes the result, as the eye
// sees it after the blur, nearer to the source over the pixels the change
// reaches (its neighbours as they are now, those still to come with their
// nearest entries); returns whether it did. A dot that stands out more than
// the error it corrects is not placed, so each change lowers the error seen.
bool take_if_seen_better(Mapping &m, Grid &g, size_t at, uint16_t s, int e) {
  if (e == g.choice[at]) return true;
  if (!dot_allowed(m, s, g.choice[at], e)) return false;
  const Lab &to = m.context.lab[m.w.entries[static_cast<size_t>(e)]];
  const Lab d{to.l - g.shown[at].l, to.a - g.shown[at].a, to.b - g.shown[at].b};
  Lab moved[9];
  double after[9];
  double change = 0;
  int n = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx, ++n) {
      const size_t j = static_cast<size_t>(static_cast<long>(at) + dy * g.stride + dx);
      if (!g.opaque[j]) continue;
      const double k = kBlur[1 - dy][1 - dx] / g.weight[j];
      const Lab &b = g.shown_blur[j];
      moved[n] = Lab{b.l + k * d.l, b.a + k * d.a, b.b + k * d.b};
      after[n] = ciede2000(moved[n], g.source_blur[j]);
      change += after[n] - seen_error(g, j);
    }
  }
  // The pixel's own error, as seen, must fall too: a dot is no darker
  // speck than the error it corrects.
  if (!(change < 0) || !(after[4] < seen_error(g, at))) return false;
  n = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx, ++n) {
      const size_t j = static_cast<size_t>(static_cast<long>(at) + dy * g.stride + dx);
      if (!g.opaque[j]) continue;
      g.shown_blur[j] = moved[n];
      g.seen[j] = after[n];
    }
  }
  g.choice[at] = e;
  g.shown[at] = to;
  return true;
}

// Dither helps only where the picture is smooth: at an edge or in texture
// it adds dots that stand out more than the error they correct. A pixel is
// smooth when each opaque pixel of its group around it (the four beside it,
// or all eight) lies within `limit` of it in Oklab, as shown.
bool smooth_at(const Mapping &m, const Grid &g, size_t at, int reach, double limit) {
  const RegionWork &w = m.w;
  const Lab *oklab = m.context.oklab;
  const RegionPixel &p = w.pixels[static_cast<size_t>(g.pixel[at])];
  const Lab &c = oklab[shown_of(w.image->at(p.x, p.y))];
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if ((dx == 0 && dy == 0) || (reach == 4 && dx != 0 && dy != 0)) continue;
      const size_t j = static_cast<size_t>(static_cast<long>(at) + dy * g.stride + dx);
      if (!g.opaque[j]) continue;
      const RegionPixel &q = w.pixels[static_cast<size_t>(g.pixel[j])];
      if (oklab_distance2(c, oklab[shown_of(w.image->at(q.x, q.y))]) > limit * limit) return false;
    }
  }
  return true;
}

// An area drawn in one colour stays one colour: a pixel is in a flat area
// when every opaque pixel of its group around it has its very colour as
// drawn. (A smooth gradient changes as drawn even where the console shows
// a run of one colour.)
bool flat_at(const Mapping &m, const Grid &g, size_t at) {
  const RegionWork &w = m.w;
  const RegionPixel &p = w.pixels[static_cast<size_t>(g.pixel[at])];
  const uint32_t c = w.image->at(p.x, p.y) & kRgbMask;
  int alike = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const size_t j = static_cast<size_t>(static_cast<long>(at) + dy * g.stride + dx);
      if (j == at || !g.opaque[j]) continue;
      const RegionPixel &q = w.pixels[static_cast<size_t>(g.pixel[j])];
      if ((w.image->at(q.x, q.y) & kRgbMask) != c) return false;
      ++alike;
    }
  }
  return alike > 0;
}

// Ordered dither: the nearest entry, or the next nearest where the colour
// lies past the pixel's threshold on the way between them; only where the
// picture is smooth, the colour is not served by its entry, and the two
// entries are near enough for the eye to mix.
int ordered_pick(const Mapping &m, const Grid &g, size_t at, uint16_t s, int e) {
  const RegionPixel &p = m.w.pixels[static_cast<size_t>(g.pixel[at])];
  const Lab &c = shown_oklab(s);
  const Lab &a = m.entry_lab[static_cast<size_t>(e)];
  if (oklab_distance2(c, a) < kFlat * kFlat) return e;
  if (!smooth_at(m, g, at, 8, kSmoothOrdered)) return e;
  const int other = nearest_oklab(m, c, e);
  if (other < 0) return e;
  const Lab &b = m.entry_lab[static_cast<size_t>(other)];
  const double vx = b.l - a.l, vy = b.a - a.a, vz = b.b - a.b;
  const double len2 = vx * vx + vy * vy + vz * vz;
  if (len2 > kOrderedSpan * kOrderedSpan) return e;
  const double f = len2 > 0 ? ((c.l - a.l) * vx + (c.a - a.a) * vy + (c.b - a.b) * vz) / len2 : 0;
  const double threshold = (kBayer[p.sy & 7][p.sx & 7] + 0.5) / 64.0;
  return f > threshold ? other : e;
}

// Error diffusion (Floyd-Steinberg weights, mirrored on the rows walked
// right to left): the entry nearest to the colour plus the error carried
// to it, when the eye sees that nearer than the pixel's own nearest entry;
// the error of the entry taken goes on, clamped and four fifths of it, to
// the group's opaque pixels still to come. `step` is 1 on a row walked
// left to right, -1 on one walked right to left.
void diffuse_at(Mapping &m, Grid &g, size_t at, uint16_t s, int step) {
  const int plain = g.choice[at];
  // At an edge the pixel keeps its own nearest entry and the error carried
  // to it stops there.
  if (!smooth_at(m, g, at, 4, kSmoothDiffusion)) return;
  const Lab &c = shown_oklab(s);
  // Where little error reaches it, the pixel keeps its own nearest entry
  // (by CIEDE2000, as without dither) and passes its error on; where the
  // colour is also served by that entry, the area is flat and nothing is
  // passed on.
  const bool calm = oklab_distance2(g.carry[at], Lab{0, 0, 0}) < kFlat * kFlat;
  if (calm && oklab_distance2(c, m.entry_lab[static_cast<size_t>(plain)]) < kFlat * kFlat) return;
  const Lab want{c.l + g.carry[at].l, c.a + g.carry[at].a, c.b + g.carry[at].b};
  if (!calm) take_if_seen_better(m, g, at, s, nearest_oklab(m, want, -1));
  const Lab &got = m.entry_lab[static_cast<size_t>(g.choice[at])];
  auto clamp = [](double v) { return std::max(-kCarryLimit, std::min(kCarryLimit, v)); };
  const Lab err{clamp(want.l - got.l), clamp(want.a - got.a), clamp(want.b - got.b)};
  const int spread[4][3] = {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}};
  for (const auto &d : spread) {
    const size_t to = static_cast<size_t>(static_cast<long>(at) + d[1] * g.stride + d[0] * step);
    if (!g.opaque[to]) continue;
    const double k = d[2] * kDiffusionKept / 16;
    g.carry[to] = Lab{g.carry[to].l + err.l * k, g.carry[to].a + err.a * k, g.carry[to].b + err.b * k};
  }
}

// The group of pixels [begin, end) dithered, but for flat areas: its rows walked top to bottom,
// each the other way from the last (serpentine), so that the carried error
// does not pile up on one side.
void dither_group(Mapping &m, Grid &g, size_t begin, size_t end, DitherMode dither, uint32_t transparent,
                  std::vector<double> &errors, RegionFitReport &report, PixelImage &out) {
  const RegionWork &w = m.w;
  lay_out(m, begin, end, g);
  for (int row = 0; row < g.height; ++row) {
    const int step = row % 2 == 0 ? 1 : -1;
    for (int k = 0; k < g.width; ++k) {
      const int x = g.x0 + (step > 0 ? k : g.width - 1 - k), y = g.y0 + row;
      const size_t at = grid_at(g, x, y);
      // A flat area keeps its nearest entry, and the error carried to it
      // stops there.
      if (!g.opaque[at] || g.fixed[at] || flat_at(m, g, at)) continue;
      const RegionPixel &p = w.pixels[static_cast<size_t>(g.pixel[at])];
      const uint16_t s = shown_of(w.image->at(p.x, p.y));
      if (dither == DitherMode::kOrdered) {
        take_if_seen_better(m, g, at, s, ordered_pick(m, g, at, s, g.choice[at]));
      } else {
        diffuse_at(m, g, at, s, step);
      }
    }
  }
  for (size_t i = begin; i < end; ++i) {
    const RegionPixel &p = w.pixels[i];
    const uint16_t s = shown_of(w.image->at(p.x, p.y));
    if (map_unless_opaque(m, i, s, transparent, errors, report, out)) continue;
    const size_t e = static_cast<size_t>(g.choice[grid_at(g, p.x, p.y)]);
    out.at(p.x, p.y) = w.written[e];
    errors.push_back(g.fixed[grid_at(g, p.x, p.y)] ? 0 : shown_ciede2000(m.context, s, w.entries[e]));
  }
}

void map_pixels(FitContext &context, const RegionWork &w, DitherMode dither, uint32_t transparent,
                std::vector<double> &errors, RegionFitReport &report, PixelImage &out) {
  Mapping m(context, w);
  if (dither != DitherMode::kNone) {
    Grid g;
    for (size_t begin = 0; begin < w.pixels.size();) {
      size_t end = begin;
      while (end < w.pixels.size() && w.pixels[end].group == w.pixels[begin].group) ++end;
      dither_group(m, g, begin, end, dither, transparent, errors, report, out);
      begin = end;
    }
    return;
  }
  for (size_t i = 0; i < w.pixels.size(); ++i) {
    const RegionPixel &p = w.pixels[i];
    const uint16_t s = shown_of(w.image->at(p.x, p.y));
    if (map_unless_opaque(m, i, s, transparent, errors, report, out)) continue;
    const int kept = kept_entry(m, i, s);
    const int e = kept >= 0 ? kept : nearest_of(m, s);
    out.at(p.x, p.y) = w.written[static_cast<size_t>(e)];
    errors.push_back(kept >= 0 ? 0 : shown_ciede2000(context, s, w.entries[static_cast<size_t>(e)]));
  }
}

}  // namespace

std::vector<uint64_t> drawn_colors(const RegionWork &w, const std::vector<uint8_t> &wanted) {
  std::vector<uint64_t> out;
  for (size_t i = 0; i < w.pixels.size(); ++i) {
    if (w.kind[i] != kOpaque) continue;
    const uint32_t c = w.image->at(w.pixels[i].x, w.pixels[i].y);
    const uint16_t s = shown_of(c);
    if (wanted[s]) out.push_back((static_cast<uint64_t>(s) << 32) | c);
  }
  std::sort(out.begin(), out.end());
  return out;
}

uint32_t written_color(uint16_t entry, const std::vector<const std::vector<uint64_t> *> &users, uint32_t transparent) {
  // The colours of the users' pixels that show as the entry, with counts.
  std::vector<std::pair<uint32_t, int>> counts;
  for (const std::vector<uint64_t> *drawn : users) {
    const uint64_t key = static_cast<uint64_t>(entry) << 32;
    auto at = std::lower_bound(drawn->begin(), drawn->end(), key);
    while (at != drawn->end() && (*at >> 32) == entry) {
      const uint32_t c = static_cast<uint32_t>(*at);
      auto run = at;
      while (run != drawn->end() && *run == *at) ++run;
      counts.emplace_back(c, static_cast<int>(run - at));
      at = run;
    }
  }
  std::sort(counts.begin(), counts.end());
  uint32_t best = 0;
  int best_n = 0;
  for (size_t i = 0; i < counts.size();) {
    size_t j = i;
    int n = 0;
    for (; j < counts.size() && counts[j].first == counts[i].first; ++j) n += counts[j].second;
    // The most common; of equals, the lowest colour (the first met here).
    if (n > best_n) {
      best = counts[i].first;
      best_n = n;
    }
    i = j;
  }
  if (best_n > 0) return best;
  const unsigned r = shown_red(entry), g = shown_green(entry), b = shown_blue(entry);
  const uint32_t low = make_rgb(channel_preimage(r, 0), channel_preimage(g, 0), channel_preimage(b, 0));
  if (low != transparent) return low;
  return make_rgb(channel_preimage(r, 1), channel_preimage(g, 1), channel_preimage(b, 1));
}

void map_region(FitContext &context, RegionWork &w, DitherMode dither, uint32_t transparent, RegionFitReport &report,
                PixelImage &out) {
  std::vector<double> errors;
  errors.reserve(w.pixels.size());
  if (w.fits) {
    for (size_t i = 0; i < w.pixels.size(); ++i) {
      if (w.kind[i] != kTransparent) errors.push_back(0);
    }
    report.copied = true;
  } else {
    map_pixels(context, w, dither, transparent, errors, report, out);
  }
  if (errors.empty()) return;
  double sum = 0;
  for (double e : errors) sum += e;
  report.mean_error = sum / static_cast<double>(errors.size());
  // The 95th percentile: the value that sorting would put at that place.
  const size_t at = (errors.size() * 95 + 99) / 100;
  const auto place = errors.begin() + static_cast<long>(at == 0 ? 0 : at - 1);
  std::nth_element(errors.begin(), place, errors.end());
  report.p95_error = *place;
}
