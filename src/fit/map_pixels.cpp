#include <algorithm>
#include <unordered_map>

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

// A region's entries while its pixels are mapped: their Oklab points, the
// nearest entry of each shown colour as found, and the error diffusion's
// carried error, one buffer per group, cleared when the group changes.
struct Mapping {
  FitContext &context;
  const RegionWork &w;
  const EntryPoints palette;
  std::vector<Lab> entry_lab;
  std::vector<int16_t> nearest;
  std::vector<Lab> carry;
  std::vector<uint8_t> member;
  int group = -1;
  size_t group_start = 0;

  Mapping(FitContext &c, const RegionWork &work)
      : context(c), w(work), palette(work.entries), nearest(32768, -1), carry(static_cast<size_t>(kScreenW) * kScreenH),
        member(static_cast<size_t>(kScreenW) * kScreenH, 0) {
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

// Dither only helps where the picture is smooth: at an edge or in texture
// it adds dots that stand out more than the error they correct. A pixel is
// smooth when each of its four neighbours (inside its own group: the region,
// or its cell) lies within `limit` of it in Oklab.
bool smooth_at(const Mapping &m, const RegionPixel &p, uint16_t s, double limit) {
  const PixelImage &image = *m.w.image;
  const bool cell = kRegions[m.w.region].sprite;
  const int x0 = cell ? p.x - p.x % kCell : 0, y0 = cell ? p.y - p.y % kCell : 0;
  const int x1 = cell ? x0 + kCell : image.width, y1 = cell ? y0 + kCell : image.height;
  const Lab &c = m.context.oklab[s & 0x7FFF];
  const int four[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  for (const auto &d : four) {
    const int x = p.x + d[0], y = p.y + d[1];
    if (x < x0 || x >= x1 || y < y0 || y >= y1) continue;
    if (oklab_distance2(c, m.context.oklab[shown_of(image.at(x, y))]) > limit * limit) return false;
  }
  return true;
}

constexpr double kSmoothOrdered = 0.02;    // Oklab; about 3 in CIEDE2000
constexpr double kSmoothDiffusion = 0.05;
constexpr double kOrderedSpan = 0.08;      // entries further apart show the pattern
constexpr double kDiffusionKept = 0.8;     // of a pixel's error passed on
constexpr double kFlat = 0.01;             // a colour this near its entry is served

// Ordered dither: the nearest entry, or the next nearest where the colour
// lies past the pixel's threshold on the way between them; only where the
// picture is smooth and the two entries are near enough for the eye to mix.
int ordered_pick(const Mapping &m, const RegionPixel &p, uint16_t s, int e) {
  if (!smooth_at(m, p, s, kSmoothOrdered)) return e;
  const Lab &c = shown_oklab(s);
  const int other = nearest_oklab(m, c, e);
  if (other < 0) return e;
  const Lab &a = m.entry_lab[static_cast<size_t>(e)], &b = m.entry_lab[static_cast<size_t>(other)];
  if (oklab_distance2(c, a) < kFlat * kFlat) return e;
  const double vx = b.l - a.l, vy = b.a - a.a, vz = b.b - a.b;
  const double len2 = vx * vx + vy * vy + vz * vz;
  if (len2 > kOrderedSpan * kOrderedSpan) return e;
  const double f = len2 > 0 ? ((c.l - a.l) * vx + (c.a - a.a) * vy + (c.b - a.b) * vz) / len2 : 0;
  const double threshold = (kBayer[p.sy & 7][p.sx & 7] + 0.5) / 64.0;
  return f > threshold ? other : e;
}

// Clears the carried error of the group left and marks the opaque pixels
// of the group entered at pixel `i`.
void enter_group(Mapping &m, size_t i) {
  const std::vector<RegionPixel> &pixels = m.w.pixels;
  for (size_t k = m.group_start; k < i; ++k) {
    const size_t at = static_cast<size_t>(pixels[k].y) * kScreenW + static_cast<size_t>(pixels[k].x);
    m.carry[at] = Lab{};
    m.member[at] = 0;
  }
  m.group = pixels[i].group;
  m.group_start = i;
  for (size_t k = i; k < pixels.size() && pixels[k].group == m.group; ++k) {
    if (m.w.kind[k] != kOpaque) continue;
    m.member[static_cast<size_t>(pixels[k].y) * kScreenW + static_cast<size_t>(pixels[k].x)] = 1;
  }
}

// Error diffusion (Floyd-Steinberg weights, the error clamped and damped):
// the entry nearest to the colour plus the error carried to it, whose own
// error goes on, four fifths of it, to the opaque neighbours of the same
// group; damped, a dot corrects less than it would stand out.
int diffuse_pick(Mapping &m, size_t i, uint16_t s, int plain) {
  const RegionPixel &p = m.w.pixels[i];
  if (p.group != m.group) enter_group(m, i);
  const size_t at = static_cast<size_t>(p.y) * kScreenW + static_cast<size_t>(p.x);
  // At an edge the pixel takes its own nearest entry and the error carried
  // to it stops there.
  if (!smooth_at(m, p, s, kSmoothDiffusion)) return plain;
  const Lab &c = shown_oklab(s);
  // Where little error reaches it, the pixel takes its own nearest entry
  // (by CIEDE2000, as without dither) and passes its error on; where the
  // colour is also served by that entry, the area is flat and nothing is
  // passed on.
  const bool calm = oklab_distance2(m.carry[at], Lab{0, 0, 0}) < kFlat * kFlat;
  if (calm && oklab_distance2(c, m.entry_lab[static_cast<size_t>(plain)]) < kFlat * kFlat) return plain;
  const Lab want{c.l + m.carry[at].l, c.a + m.carry[at].a, c.b + m.carry[at].b};
  const int e = calm ? plain : nearest_oklab(m, want, -1);
  const Lab &got = m.entry_lab[static_cast<size_t>(e)];
  auto clamp = [](double v) { return std::max(-0.08, std::min(0.08, v)); };
  const Lab err{clamp(want.l - got.l), clamp(want.a - got.a), clamp(want.b - got.b)};
  const int spread[4][3] = {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}};
  for (const auto &d : spread) {
    const int x = p.x + d[0], y = p.y + d[1];
    if (x < 0 || x >= kScreenW || y < 0 || y >= kScreenH) continue;
    const size_t to = static_cast<size_t>(y) * kScreenW + static_cast<size_t>(x);
    if (!m.member[to]) continue;
    m.carry[to].l += err.l * d[2] * kDiffusionKept / 16;
    m.carry[to].a += err.a * d[2] * kDiffusionKept / 16;
    m.carry[to].b += err.b * d[2] * kDiffusionKept / 16;
  }
  return e;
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

void map_pixels(FitContext &context, const RegionWork &w, DitherMode dither, uint32_t transparent,
                std::vector<double> &errors, RegionFitReport &report, PixelImage &out) {
  Mapping m(context, w);
  for (size_t i = 0; i < w.pixels.size(); ++i) {
    const RegionPixel &p = w.pixels[i];
    const uint16_t s = shown_of(w.image->at(p.x, p.y));
    if (w.kind[i] == kTransparent) continue;
    if (w.kind[i] == kFringe) {
      map_fringe(m, p, s, transparent, errors, report, out);
      continue;
    }
    if (!w.kept.empty() && std::find(w.kept.begin(), w.kept.end(), w.image->at(p.x, p.y)) != w.kept.end()) {
      // A kept colour is written exactly, never dithered.
      const auto at = std::find(w.entries.begin(), w.entries.end(), s);
      if (at != w.entries.end()) {
        out.at(p.x, p.y) = w.written[static_cast<size_t>(at - w.entries.begin())];
        errors.push_back(0);
        continue;
      }
    }
    int e = nearest_of(m, s);
    if (dither == DitherMode::kOrdered) {
      e = ordered_pick(m, p, s, e);
    } else if (dither == DitherMode::kDiffusion) {
      e = diffuse_pick(m, i, s, e);
    }
    out.at(p.x, p.y) = w.written[static_cast<size_t>(e)];
    errors.push_back(shown_ciede2000(context, s, w.entries[static_cast<size_t>(e)]));
  }
}

}  // namespace

std::vector<uint64_t> drawn_colors(const RegionWork &w) {
  std::vector<uint64_t> out;
  out.reserve(w.pixels.size());
  for (size_t i = 0; i < w.pixels.size(); ++i) {
    if (w.kind[i] != kOpaque) continue;
    const uint32_t c = w.image->at(w.pixels[i].x, w.pixels[i].y);
    out.push_back((static_cast<uint64_t>(shown_of(c)) << 32) | c);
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
  const unsigned r = entry & 31, g = (entry >> 5) & 31, b = (entry >> 10) & 31;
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
