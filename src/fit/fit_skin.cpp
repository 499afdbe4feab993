#include "fit/fit_skin.h"

#include <algorithm>
#include <unordered_map>

#include "color/ciede2000.h"
#include "color/oklab.h"
#include "color/shown_color.h"
#include "compile/region_survey.h"
#include "fit/palette_fit.h"
#include "fit/palette_rules.h"

namespace {

constexpr uint32_t kRgbMask = 0xFFFFFF;
constexpr int kBackgroundEntries = 16;
constexpr int kSpriteEntries = 15;  // and the transparent colour

// 8x8 Bayer thresholds, 0..63.
constexpr uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

enum PixelKind : uint8_t { kOpaque, kTransparent, kFringe };

struct RegionPixel {
  int x, y;        // in the region's image
  int sx, sy;      // on the screen, for ordered dither
  int group;       // error diffusion stays inside one group (a region, or one cell)
};

struct RegionWork {
  int region = 0;
  PixelImage *image = nullptr;
  std::vector<RegionPixel> pixels;
  std::vector<uint8_t> kind;
  std::vector<ShownCount> colors;  // shown colours of the opaque pixels, by weight
  bool fits = false;
  std::vector<uint16_t> entries;
  std::vector<uint32_t> written;  // the 8-bit colour written for each entry
  RegionRules rules;              // colours asked for from outside
  std::vector<uint32_t> kept;     // kept 8-bit colours its art holds, written exactly
};

uint16_t shown_of(uint32_t c) { return convert_color(c & kRgbMask); }

void list_pixels(RegionWork &w) {
  const SkinRegion &region = kRegions[w.region];
  if (w.region == kOuterRegion) {
    for (int y = 0; y < kScreenH; ++y) {
      for (int x = 0; x < kScreenW; ++x) {
        if (!left_out_of(region, x, y)) w.pixels.push_back(RegionPixel{x, y, x, y, 0});
      }
    }
    return;
  }
  if (w.region == kInnerRegion) {
    for (int y = 0; y < kInnerH; ++y) {
      for (int x = 0; x < kInnerW; ++x) w.pixels.push_back(RegionPixel{x, y, x + kInnerX, y + kInnerY, 0});
    }
    return;
  }
  for (int cell = region.first_cell; cell <= region.last_cell; ++cell) {
    const int cx = kSheetCells[cell].column * kCell, cy = kSheetCells[cell].row * kCell;
    for (int y = 0; y < kCell; ++y) {
      for (int x = 0; x < kCell; ++x) {
        w.pixels.push_back(RegionPixel{cx + x, cy + y, cx + x + kInnerX, cy + y + kInnerY, cell});
      }
    }
  }
}

// The region's survey, on the image the compiler would gather it from: the
// backgrounds as they are, the sprite regions on a tile sheet of the
// playfield's cells.
int survey_work(const RegionWork &w, const PixelImage &sheet, uint32_t transparent, RegionSurvey &survey) {
  return survey_region(kRegions[w.region].sprite ? sheet : *w.image, w.region, transparent, survey);
}

// A tile sheet of the playfield's 48 cells, as the compiler lays it out.
int sheet_of(const PixelImage &playfield, PixelImage &sheet) {
  if (create_image(sheet, kInnerW, kInnerH) != 0) return -1;
  for (int i = 0; i < kSheetCellCount; ++i) {
    copy_rect(playfield, sheet, kSheetCells[i].column * kCell, kSheetCells[i].row * kCell, (i % kSheetCellsPerRow) * kCell,
              (i / kSheetCellsPerRow) * kCell, kCell, kCell);
  }
  return 0;
}

int count_colors(const PixelImage &image, const RegionWork &w, bool skip_transparent, uint32_t transparent) {
  std::vector<uint32_t> all;
  all.reserve(w.pixels.size());
  for (const RegionPixel &p : w.pixels) {
    const uint32_t c = image.at(p.x, p.y);
    if (skip_transparent && (c & kRgbMask) == transparent) continue;
    all.push_back(c);
  }
  std::sort(all.begin(), all.end());
  return static_cast<int>(std::unique(all.begin(), all.end()) - all.begin());
}

// Anti-aliasing fringes, as the survey finds them: every pixel of a fringe
// colour goes to the transparent colour or to an entry, and the colour
// takes no entry of its own.
void mark_fringes(RegionWork &w, const RegionSurvey &survey) {
  std::vector<uint32_t> fringe;
  for (const SurveyFringe &f : survey.fringes) fringe.push_back(survey.colors[static_cast<size_t>(f.entry)].color);
  if (fringe.empty()) return;
  for (size_t i = 0; i < w.pixels.size(); ++i) {
    if (w.kind[i] != kOpaque) continue;
    const uint32_t c = w.image->at(w.pixels[i].x, w.pixels[i].y);
    if (std::find(fringe.begin(), fringe.end(), c) != fringe.end()) w.kind[i] = kFringe;
  }
}

void gather_shown(RegionWork &w) {
  std::vector<double> weight(32768, 0);
  for (size_t i = 0; i < w.pixels.size(); ++i) {
    if (w.kind[i] != kOpaque) continue;
    weight[shown_of(w.image->at(w.pixels[i].x, w.pixels[i].y))] += 1;
  }
  w.colors.clear();
  for (unsigned c = 0; c < 32768; ++c) {
    if (weight[c] > 0) w.colors.push_back(ShownCount{static_cast<uint16_t>(c), weight[c]});
  }
}

// The shown colours of a region that fits, in order of first sight.
std::vector<uint16_t> own_entries(const RegionWork &w) {
  std::vector<uint16_t> out;
  for (size_t i = 0; i < w.pixels.size(); ++i) {
    if (w.kind[i] == kTransparent) continue;
    const uint16_t s = shown_of(w.image->at(w.pixels[i].x, w.pixels[i].y));
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  }
  return out;
}

// Oklab sums of the colours nearest each entry.
struct Cluster {
  double w = 0, l = 0, a = 0, b = 0, q = 0;
  double sse_at(const Lab &c) const {
    return q - 2 * (c.l * l + c.a * a + c.b * b) + w * (c.l * c.l + c.a * c.a + c.b * c.b);
  }
};

std::vector<Cluster> clusters_of(const std::vector<ShownCount> &colors, const std::vector<uint16_t> &entries) {
  std::vector<Cluster> out(entries.size());
  for (const ShownCount &c : colors) {
    const Lab &o = shown_oklab(c.shown);
    size_t best = 0;
    double best_d = 1e300;
    for (size_t j = 0; j < entries.size(); ++j) {
      const double d = oklab_distance2(o, shown_oklab(entries[j]));
      if (d < best_d) {
        best_d = d;
        best = j;
      }
    }
    Cluster &k = out[best];
    k.w += c.weight;
    k.l += o.l * c.weight;
    k.a += o.a * c.weight;
    k.b += o.b * c.weight;
    k.q += (o.l * o.l + o.a * o.a + o.b * o.b) * c.weight;
  }
  return out;
}

bool holds_entry(const std::vector<uint16_t> &entries, uint16_t c, size_t skip) {
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i != skip && entries[i] == c) return true;
  }
  return false;
}

// Gives two palettes of 16 a common colour by merging the pair of entries
// that costs least; a locked palette keeps its entries, so the common
// colour is one of its own. Returns the total error, or a huge value when
// both are locked.
double share_backdrop(const RegionWork &outer, const RegionWork &inner, std::vector<uint16_t> &oe,
                      std::vector<uint16_t> &ie, bool outer_locked, bool inner_locked) {
  if (outer_locked && inner_locked) return 1e300;
  const std::vector<Cluster> oc = clusters_of(outer.colors, oe), ic = clusters_of(inner.colors, ie);
  double best = 1e300;
  size_t bi = 0, bj = 0;
  uint16_t shared = 0;
  for (size_t i = 0; i < oe.size(); ++i) {
    for (size_t j = 0; j < ie.size(); ++j) {
      uint16_t c;
      if (outer_locked) {
        c = oe[i];
      } else if (inner_locked) {
        c = ie[j];
      } else {
        const double w = oc[i].w + ic[j].w;
        if (w <= 0) {
          c = oe[i];
        } else {
          c = nearest_shown((oc[i].l + ic[j].l) / w, (oc[i].a + ic[j].a) / w, (oc[i].b + ic[j].b) / w);
        }
      }
      if (holds_entry(oe, c, i) || holds_entry(ie, c, j)) continue;
      const Lab &lab = shown_oklab(c);
      const double cost = oc[i].sse_at(lab) - oc[i].sse_at(shown_oklab(oe[i])) + ic[j].sse_at(lab) -
                          ic[j].sse_at(shown_oklab(ie[j]));
      if (cost < best) {
        best = cost;
        bi = i;
        bj = j;
        shared = c;
      }
    }
  }
  if (best >= 1e300) return 1e300;
  // The shared colour goes first, where refinement leaves it alone.
  oe.erase(oe.begin() + static_cast<long>(bi));
  ie.erase(ie.begin() + static_cast<long>(bj));
  oe.insert(oe.begin(), shared);
  ie.insert(ie.begin(), shared);
  return palette_error(outer.colors, oe) + palette_error(inner.colors, ie);
}

// The two backgrounds when colours are asked for from outside: each
// chosen through the rules, with the frame at 15, the inner background at
// 15, or (with a previous fit whose two palettes shared a colour) 16 each
// around that colour, whichever errs least.
void fit_backgrounds_with_rules(RegionWork &outer, RegionWork &inner) {
  auto fit = [](RegionWork &w, int size, std::vector<uint16_t> fixed, std::vector<uint16_t> &entries) {
    if (w.fits) {
      entries = own_entries(w);
      return static_cast<int>(entries.size()) <= size && (fixed.empty() || std::find(entries.begin(), entries.end(),
                                                                                     fixed[0]) != entries.end())
                 ? 0.0
                 : 1e300;
    }
    // A way with no room for every kept colour is no way.
    size_t needed = fixed.size();
    for (uint16_t k : w.rules.kept) needed += std::find(fixed.begin(), fixed.end(), k) == fixed.end();
    if (needed > static_cast<size_t>(size)) return 1e300;
    PaletteRequest request;
    request.size = size;
    request.fixed = fixed;
    return fit_with_rules(w.colors, request, w.rules, entries);
  };
  struct Way {
    double error;
    std::vector<uint16_t> outer, inner;
  };
  std::vector<Way> ways(2);
  ways[0].error = fit(outer, 15, {}, ways[0].outer) + fit(inner, 16, {}, ways[0].inner);
  ways[1].error = fit(outer, 16, {}, ways[1].outer) + fit(inner, 15, {}, ways[1].inner);
  if (outer.rules.previous != nullptr && inner.rules.previous != nullptr) {
    for (uint16_t c : *outer.rules.previous) {
      const std::vector<uint16_t> &ip = *inner.rules.previous;
      if (std::find(ip.begin(), ip.end(), c) == ip.end()) continue;
      Way way;
      way.error = fit(outer, 16, {c}, way.outer) + fit(inner, 16, {c}, way.inner);
      ways.push_back(way);
    }
  }
  // The least error; with a previous fit, of the ways within the tolerance
  // of it, the one that keeps most of the previous entries.
  auto kept = [&](const Way &way) {
    int n = 0;
    for (const RegionWork *w : {&outer, &inner}) {
      if (w->rules.previous == nullptr) continue;
      const std::vector<uint16_t> &now = w == &outer ? way.outer : way.inner;
      for (uint16_t p : *w->rules.previous) n += std::find(now.begin(), now.end(), p) != now.end();
    }
    return n;
  };
  double least = 1e300;
  for (const Way &way : ways) least = std::min(least, way.error);
  const Way *chosen = nullptr;
  for (const Way &way : ways) {
    if (way.error > least * (1 + kLikeTolerance) + 1e-9) continue;
    if (chosen == nullptr || kept(way) > kept(*chosen) ||
        (kept(way) == kept(*chosen) && way.error < chosen->error)) {
      chosen = &way;
    }
  }
  outer.entries = chosen->outer;
  inner.entries = chosen->inner;
}

void fit_backgrounds(RegionWork &outer, RegionWork &inner) {
  if (outer.rules.any() || inner.rules.any()) {
    const bool both_fit = outer.fits && inner.fits;
    if (!both_fit) {
      fit_backgrounds_with_rules(outer, inner);
      return;
    }
  }
  const std::vector<uint16_t> outer_own = outer.fits ? own_entries(outer) : std::vector<uint16_t>();
  const std::vector<uint16_t> inner_own = inner.fits ? own_entries(inner) : std::vector<uint16_t>();
  auto fit = [](const RegionWork &w, int size, std::vector<uint16_t> &entries) {
    PaletteRequest request;
    request.size = size;
    return fit_palette(w.colors, request, entries);
  };
  const bool outer_small = outer.fits && outer_own.size() < 16, inner_small = inner.fits && inner_own.size() < 16;
  bool share_exists = false;
  for (uint16_t c : outer_own) share_exists |= std::find(inner_own.begin(), inner_own.end(), c) != inner_own.end();
  if (outer.fits && inner.fits && (outer_small || inner_small || share_exists)) {
    outer.entries = outer_own;
    inner.entries = inner_own;
    return;
  }
  if (outer_small) {
    outer.entries = outer_own;
    fit(inner, 16, inner.entries);
    return;
  }
  if (inner_small) {
    inner.entries = inner_own;
    fit(outer, 16, outer.entries);
    return;
  }
  // Both need 16. Three ways: the frame at 15, the inner background at 15,
  // or 16 each with one colour in common. They are compared on k-means
  // palettes; the one with the least total error is then refined.
  // They are compared on k-means palettes; the one chosen is then fitted
  // thoroughly when its colours are few enough, else refined.
  auto rough = [](const RegionWork &w, int size, std::vector<uint16_t> &entries) {
    PaletteRequest request;
    request.size = size;
    request.refine = false;
    return fit_palette(w.colors, request, entries);
  };
  std::vector<uint16_t> o16 = outer_own, i16 = inner_own;
  if (!outer.fits) rough(outer, 16, o16);
  if (!inner.fits) rough(inner, 16, i16);
  const double outer16 = palette_error(outer.colors, o16), inner16 = palette_error(inner.colors, i16);
  double best = 1e300;
  int choice = -1;
  std::vector<uint16_t> o15, i15;
  if (!outer.fits) {
    const double e = rough(outer, 15, o15) + inner16;
    if (e < best) {
      best = e;
      choice = 0;
    }
  }
  if (!inner.fits) {
    const double e = outer16 + rough(inner, 15, i15);
    if (e < best) {
      best = e;
      choice = 1;
    }
  }
  std::vector<uint16_t> os = o16, is = i16;
  if (share_backdrop(outer, inner, os, is, outer.fits, inner.fits) < best) choice = 2;
  outer.entries = choice == 0 ? o15 : choice == 1 ? o16 : os;
  inner.entries = choice == 0 ? i16 : choice == 1 ? i15 : is;
  const size_t fixed = choice == 2 ? 1 : 0;
  auto finish = [&](RegionWork &w) {
    if (w.fits) return;
    if (!fit_is_thorough(w.colors)) {
      refine_palette(w.colors, w.entries, fixed, -1);
      return;
    }
    PaletteRequest request;
    request.size = static_cast<int>(w.entries.size());
    if (fixed > 0) request.fixed = {w.entries[0]};
    fit_palette(w.colors, request, w.entries);
  };
  finish(outer);
  finish(inner);
}

// The 8-bit colour written for an entry: the region's most common colour
// that the console shows as the entry, else the lowest that the curve maps
// to it (the highest, when the lowest is the transparent colour).
uint32_t written_color(uint16_t entry, const std::vector<const RegionWork *> &users, uint32_t transparent) {
  std::unordered_map<uint32_t, int> counts;
  for (const RegionWork *w : users) {
    for (size_t i = 0; i < w->pixels.size(); ++i) {
      if (w->kind[i] != kOpaque) continue;
      const uint32_t c = w->image->at(w->pixels[i].x, w->pixels[i].y);
      if (shown_of(c) == entry) ++counts[c];
    }
  }
  uint32_t best = 0;
  int best_n = 0;
  for (const auto &kv : counts) {
    if (kv.second > best_n || (kv.second == best_n && kv.first < best)) {
      best = kv.first;
      best_n = kv.second;
    }
  }
  if (best_n > 0) return best;
  const unsigned r = entry & 31, g = (entry >> 5) & 31, b = (entry >> 10) & 31;
  const uint32_t low = make_rgb(channel_preimage(r, 0), channel_preimage(g, 0), channel_preimage(b, 0));
  if (low != transparent) return low;
  return make_rgb(channel_preimage(r, 1), channel_preimage(g, 1), channel_preimage(b, 1));
}

// Writes the region's pixels as entries, and measures the error.
void map_region(RegionWork &w, DitherMode dither, uint32_t transparent, RegionFitReport &report, PixelImage &out) {
  const size_t n = w.pixels.size();
  std::vector<double> errors;
  errors.reserve(n);
  if (w.fits) {
    for (size_t i = 0; i < n; ++i) {
      if (w.kind[i] != kTransparent) errors.push_back(0);
    }
    report.copied = true;
  } else {
    std::vector<int16_t> nearest(32768, -1);
    auto nearest_of = [&](uint16_t s) {
      if (nearest[s] < 0) nearest[s] = static_cast<int16_t>(nearest_entry(s, w.entries));
      return static_cast<int>(nearest[s]);
    };
    std::vector<Lab> entry_lab;
    for (uint16_t e : w.entries) entry_lab.push_back(shown_oklab(e));
    auto nearest_oklab = [&](const Lab &p, int skip) {
      int best = -1;
      double best_d = 1e300;
      for (size_t j = 0; j < entry_lab.size(); ++j) {
        if (static_cast<int>(j) == skip) continue;
        const double d = oklab_distance2(p, entry_lab[j]);
        if (d < best_d) {
          best_d = d;
          best = static_cast<int>(j);
        }
      }
      return best;
    };
    // Error diffusion: one buffer per group, cleared when the group changes.
    std::vector<Lab> carry(static_cast<size_t>(kScreenW) * kScreenH);
    std::vector<uint8_t> member(static_cast<size_t>(kScreenW) * kScreenH, 0);
    int group = -1;
    size_t group_start = 0;
    const uint16_t transparent_shown = shown_of(transparent);
    for (size_t i = 0; i < n; ++i) {
      const RegionPixel &p = w.pixels[i];
      const uint32_t src = w.image->at(p.x, p.y);
      const uint16_t s = shown_of(src);
      if (w.kind[i] == kTransparent) continue;
      if (w.kind[i] == kFringe) {
        double to_entry;
        const int e = nearest_entry(s, w.entries, &to_entry);
        const double to_clear = ciede2000(shown_lab(s), shown_lab(transparent_shown));
        if (to_clear <= to_entry) {
          out.at(p.x, p.y) = transparent;
          errors.push_back(to_clear);
          ++report.fringe_to_transparent;
        } else {
          out.at(p.x, p.y) = w.written[static_cast<size_t>(e)];
          errors.push_back(to_entry);
          ++report.fringe_to_opaque;
        }
        continue;
      }
      if (!w.kept.empty() && std::find(w.kept.begin(), w.kept.end(), src) != w.kept.end()) {
        // A kept colour is written exactly, never dithered.
        const auto at = std::find(w.entries.begin(), w.entries.end(), s);
        if (at != w.entries.end()) {
          out.at(p.x, p.y) = w.written[static_cast<size_t>(at - w.entries.begin())];
          errors.push_back(0);
          continue;
        }
      }
      int e = nearest_of(s);
      if (dither == DitherMode::kOrdered) {
        const Lab &c = shown_oklab(s);
        const int other = nearest_oklab(c, e);
        if (other >= 0) {
          const Lab &a = entry_lab[static_cast<size_t>(e)], &b = entry_lab[static_cast<size_t>(other)];
          const double vx = b.l - a.l, vy = b.a - a.a, vz = b.b - a.b;
          const double len2 = vx * vx + vy * vy + vz * vz;
          const double f = len2 > 0 ? ((c.l - a.l) * vx + (c.a - a.a) * vy + (c.b - a.b) * vz) / len2 : 0;
          const double threshold = (kBayer[p.sy & 7][p.sx & 7] + 0.5) / 64.0;
          if (f > threshold) e = other;
        }
      } else if (dither == DitherMode::kDiffusion) {
        if (p.group != group) {
          for (size_t k = group_start; k < i; ++k) {
            const size_t at = static_cast<size_t>(w.pixels[k].y) * kScreenW + static_cast<size_t>(w.pixels[k].x);
            carry[at] = Lab{};
            member[at] = 0;
          }
          group = p.group;
          group_start = i;
          for (size_t k = i; k < n && w.pixels[k].group == group; ++k) {
            if (w.kind[k] != kOpaque) continue;
            member[static_cast<size_t>(w.pixels[k].y) * kScreenW + static_cast<size_t>(w.pixels[k].x)] = 1;
          }
        }
        const size_t at = static_cast<size_t>(p.y) * kScreenW + static_cast<size_t>(p.x);
        const Lab &c = shown_oklab(s);
        const Lab want{c.l + carry[at].l, c.a + carry[at].a, c.b + carry[at].b};
        e = nearest_oklab(want, -1);
        const Lab &got = entry_lab[static_cast<size_t>(e)];
        auto clamp = [](double v) { return std::max(-0.08, std::min(0.08, v)); };
        const Lab err{clamp(want.l - got.l), clamp(want.a - got.a), clamp(want.b - got.b)};
        const int spread[4][3] = {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}};
        for (const auto &d : spread) {
          const int x = p.x + d[0], y = p.y + d[1];
          if (x < 0 || x >= kScreenW || y < 0 || y >= kScreenH) continue;
          const size_t to = static_cast<size_t>(y) * kScreenW + static_cast<size_t>(x);
          if (!member[to]) continue;
          carry[to].l += err.l * d[2] / 16;
          carry[to].a += err.a * d[2] / 16;
          carry[to].b += err.b * d[2] / 16;
        }
      }
      out.at(p.x, p.y) = w.written[static_cast<size_t>(e)];
      errors.push_back(ciede2000(shown_lab(s), shown_lab(w.entries[static_cast<size_t>(e)])));
    }
  }
  if (!errors.empty()) {
    double sum = 0;
    for (double e : errors) sum += e;
    report.mean_error = sum / static_cast<double>(errors.size());
    std::sort(errors.begin(), errors.end());
    const size_t at = (errors.size() * 95 + 99) / 100;
    report.p95_error = errors[at == 0 ? 0 : at - 1];
  }
}

// The playfield's transparent colour as an RGB: its pixel (0,0), or, when
// that pixel is transparent in an image with alpha (and so has no colour),
// a colour no opaque pixel of the playfield uses, so that no art turns
// transparent.
uint32_t transparent_colour_for(const PixelImage &playfield) {
  const uint32_t first = playfield.at(0, 0);
  if (first != kTransparentPixel) return first & kRgbMask;
  const size_t n = static_cast<size_t>(playfield.width) * static_cast<size_t>(playfield.height);
  auto used = [&](uint32_t c) {
    for (size_t i = 0; i < n; ++i) {
      if (playfield.pixels[i] == c) return true;
    }
    return false;
  };
  const uint32_t candidates[] = {make_rgb(255, 0, 255), make_rgb(0, 255, 0), make_rgb(0, 255, 255),
                                 make_rgb(255, 255, 0)};
  for (uint32_t c : candidates) {
    if (!used(c)) return c;
  }
  for (uint32_t c = 0; c <= kRgbMask; ++c) {
    if (!used(c)) return c;
  }
  return 0;  // every colour is used: the image has more pixels than that
}

// The pixel as the fitter reads it: for a transparent pixel (the intake has
// already decided partial alpha), `transparent`: the transparent colour in
// the playfield, in a background what the console shows for a transparent
// pixel there.
int take_pixels(const PixelImage &from, PixelImage &to, uint32_t transparent) {
  if (copy_image(from, to) != 0) return -1;
  const size_t n = static_cast<size_t>(to.width) * static_cast<size_t>(to.height);
  int cleared = 0;
  for (size_t i = 0; i < n; ++i) {
    if (to.pixels[i] == kTransparentPixel) {
      to.pixels[i] = transparent;
      ++cleared;
    } else {
      to.pixels[i] &= kRgbMask;
    }
  }
  return cleared;
}

// The region's share of the rules. An imposed palette that does not hold
// every colour of art that fits makes the art fitted after all; kept
// colours the art holds become entries (as many as the region has).
void take_rules(const FitColorRules &rules, uint32_t transparent, RegionWork &w, RegionFitReport &report) {
  const int r = w.region;
  if (!rules.allowed[r].empty()) w.rules.allowed = &rules.allowed[r];
  if (!rules.previous[r].empty()) w.rules.previous = &rules.previous[r];
  if (!rules.kept.empty()) {
    std::vector<uint32_t> seen;
    for (size_t i = 0; i < w.pixels.size(); ++i) {
      if (w.kind[i] == kTransparent) continue;
      const uint32_t c = w.image->at(w.pixels[i].x, w.pixels[i].y) & kRgbMask;
      if (kRegions[r].sprite && c == transparent) continue;
      if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
      seen.push_back(c);
      if (std::find(rules.kept.begin(), rules.kept.end(), c) == rules.kept.end()) continue;
      ++report.kept_colors;
      const uint16_t s = shown_of(c);
      if (std::find(w.rules.kept.begin(), w.rules.kept.end(), s) != w.rules.kept.end()) continue;  // shows as another
      if (static_cast<int>(w.rules.kept.size()) < (kRegions[r].sprite ? kSpriteEntries : kBackgroundEntries)) {
        w.rules.kept.push_back(s);
        w.kept.push_back(c);
      } else {
        ++report.kept_over_limit;
      }
    }
  }
  if (w.fits && w.rules.allowed != nullptr) {
    for (uint16_t s : own_entries(w)) {
      const bool kept = std::find(w.rules.kept.begin(), w.rules.kept.end(), s) != w.rules.kept.end();
      if (!kept && std::find(w.rules.allowed->begin(), w.rules.allowed->end(), s) == w.rules.allowed->end()) {
        w.fits = false;
      }
    }
  }
}

// The 8-bit colour written for an entry of `w` when the rules name one: a
// kept colour the art holds, exactly; else the imposed palette's own colour
// (never the transparent colour, which no opaque pixel may take).
void asked_written(const FitColorRules &rules, const RegionWork &w, uint16_t entry, uint32_t transparent,
                   uint32_t &written) {
  for (uint32_t k : w.kept) {
    if (shown_of(k) == entry) {
      written = k;
      return;
    }
  }
  const std::vector<ShownColor> &allowed = rules.allowed[w.region];
  for (size_t i = 0; i < allowed.size(); ++i) {
    if (allowed[i] != entry) continue;
    const uint32_t c = rules.allowed_written[w.region][i];
    if (!(kRegions[w.region].sprite && c == transparent)) written = c;
    return;
  }
}

void count_previous(const FitColorRules &rules, const RegionWork &w, RegionFitReport &report) {
  const std::vector<ShownColor> &previous = rules.previous[w.region];
  const std::vector<uint16_t> now = w.fits ? own_entries(w) : w.entries;
  for (ShownColor p : previous) {
    ++report.previous_entries;
    report.previous_unchanged += std::find(now.begin(), now.end(), p) != now.end();
  }
}

// Fringes left in the written playfield (in a region copied as drawn, or
// made by the mapping), surveyed as dravik-check does: each fringe colour
// goes, pixel for pixel, to the transparent colour or to the colour it
// blends with, whichever the console shows nearer to it. Each round takes a
// colour out of a region, so the rounds end.
int settle_fringes(PixelImage &playfield, uint32_t transparent, SkinFitReport &report) {
  PixelImage sheet;
  for (int round = 0; round <= kMaxColors; ++round) {
    if (sheet_of(playfield, sheet) != 0) return -1;
    bool moved = false;
    for (int r = kHBlocksRegion; r < kRegionCount; ++r) {
      RegionSurvey survey;
      if (survey_region(sheet, r, transparent, survey) != 0) return -1;
      const SkinRegion &region = kRegions[r];
      for (const SurveyFringe &f : survey.fringes) {
        const uint32_t c = survey.colors[static_cast<size_t>(f.entry)].color;
        const uint32_t partner = survey.colors[static_cast<size_t>(f.partner)].color;
        const bool clear = shown_difference(c, transparent) <= shown_difference(c, partner);
        for (int y = 0; y < region.height; ++y) {
          for (int x = 0; x < region.width; ++x) {
            if (survey.entry_of_pixel[static_cast<size_t>(y * region.width + x)] != f.entry) continue;
            int px = 0, py = 0;
            sheet_to_playfield(region.left + x, region.top + y, px, py);
            playfield.at(px, py) = clear ? transparent : partner;
            ++(clear ? report.regions[r].fringe_to_transparent : report.regions[r].fringe_to_opaque);
          }
        }
        report.regions[r].copied = false;
        moved = true;
      }
    }
    if (!moved) return 0;
  }
  return 0;
}

}  // namespace

int fit_skin(const PixelImage &background, const PixelImage &inner, const PixelImage &playfield, DitherMode dither,
             PixelImage &background_out, PixelImage &inner_out, PixelImage &playfield_out, SkinFitReport &report,
             const FitColorRules *rules) {
  report = SkinFitReport();
  const uint32_t transparent = transparent_colour_for(playfield);
  // A background has no transparency: dravik keeps such a pixel as a colour
  // of its own, which the console shows through the curve.
  const uint32_t backdrop_shown = widen_color(convert_color(kTransparentPixel));
  PixelImage bg, in, pf;
  int cleared[3];
  if ((cleared[0] = take_pixels(background, bg, backdrop_shown)) < 0) return -1;
  if ((cleared[2] = take_pixels(playfield, pf, transparent)) < 0) return -1;
  cleared[1] = 0;
  if (inner.empty()) {
    if (create_image(in, kInnerW, kInnerH) != 0) return -1;
    copy_rect(bg, in, kInnerX, kInnerY, 0, 0, kInnerW, kInnerH);
  } else if ((cleared[1] = take_pixels(inner, in, backdrop_shown)) < 0) {
    return -1;
  }
  PixelImage sheet;
  if (sheet_of(pf, sheet) != 0) return -1;
  report.transparent_from_alpha = cleared[2];
  report.transparent_in_background = cleared[0] + cleared[1];
  if (copy_image(bg, background_out) != 0 || copy_image(in, inner_out) != 0 || copy_image(pf, playfield_out) != 0) {
    return -1;
  }

  RegionWork work[kRegionCount];
  for (int r = 0; r < kRegionCount; ++r) {
    RegionWork &w = work[r];
    w.region = r;
    w.image = r == kOuterRegion ? &bg : r == kInnerRegion ? &in : &pf;
    list_pixels(w);
    w.kind.assign(w.pixels.size(), kOpaque);
    if (kRegions[r].sprite) {
      for (size_t i = 0; i < w.pixels.size(); ++i) {
        if (w.image->at(w.pixels[i].x, w.pixels[i].y) == transparent) w.kind[i] = kTransparent;
      }
    }
    // Colours as drawn: the compiler's own 32-bit values.
    const PixelImage &drawn = r == kOuterRegion ? background : r == kInnerRegion ? (inner.empty() ? in : inner) : playfield;
    report.regions[r].colors_before = count_colors(drawn, w, kRegions[r].sprite, transparent);
    // Copied as drawn when it compiles so; fringes that are left are
    // settled once everything is written.
    RegionSurvey survey;
    if (survey_work(w, sheet, transparent, survey) != 0) return -1;
    w.fits = !survey.over_limit && survey.collisions.empty();
    if (rules != nullptr) take_rules(*rules, transparent, w, report.regions[r]);
    if (!w.fits) mark_fringes(w, survey);
    gather_shown(w);
  }

  // Two backgrounds that fit alone but not together (16 colours each and
  // none in common) are fitted together.
  if (work[kOuterRegion].fits && work[kInnerRegion].fits) {
    const std::vector<uint16_t> o = own_entries(work[kOuterRegion]), i = own_entries(work[kInnerRegion]);
    bool shared = false;
    for (uint16_t c : o) shared |= std::find(i.begin(), i.end(), c) != i.end();
    if (o.size() == 16 && i.size() == 16 && !shared) work[kOuterRegion].fits = work[kInnerRegion].fits = false;
  }
  fit_backgrounds(work[kOuterRegion], work[kInnerRegion]);
  for (int r = kHBlocksRegion; r < kRegionCount; ++r) {
    RegionWork &w = work[r];
    if (w.fits) continue;
    PaletteRequest request;
    request.size = kSpriteEntries;
    // A shown colour whose only 8-bit form is the transparent colour is
    // out of reach of an opaque pixel.
    const uint16_t ts = shown_of(transparent);
    const unsigned tr = ts & 31, tg = (ts >> 5) & 31, tb = (ts >> 10) & 31;
    if (channel_preimage(tr, 0) == channel_preimage(tr, 1) && channel_preimage(tg, 0) == channel_preimage(tg, 1) &&
        channel_preimage(tb, 0) == channel_preimage(tb, 1)) {
      request.excluded = ts;
    }
    if (w.rules.any()) {
      fit_with_rules(w.colors, request, w.rules, w.entries);
    } else {
      fit_palette(w.colors, request, w.entries);
    }
  }

  // The 8-bit colours written; the two backgrounds write a colour they
  // share the same way.
  for (int r = 0; r < kRegionCount; ++r) {
    RegionWork &w = work[r];
    if (w.fits) continue;
    for (uint16_t e : w.entries) {
      std::vector<const RegionWork *> users{&w};
      const int other = r == kOuterRegion ? kInnerRegion : r == kInnerRegion ? kOuterRegion : -1;
      if (other >= 0) {
        const std::vector<uint16_t> &oe = work[other].entries;
        if (std::find(oe.begin(), oe.end(), e) != oe.end()) {
          if (work[other].fits) {
            // The other keeps its own pixels: take its colour exactly.
            users = {&work[other]};
          } else {
            users = {&work[kOuterRegion], &work[kInnerRegion]};
          }
        }
      }
      w.written.push_back(written_color(e, users, kRegions[r].sprite ? transparent : 0xFFFFFFFFu));
      // The other background keeps its pixels: its colour stands.
      const bool other_keeps = users.size() == 1 && users[0] != &w;
      if (rules != nullptr && !other_keeps) asked_written(*rules, w, e, transparent, w.written.back());
    }
  }
  if (rules != nullptr) {
    // A colour both backgrounds hold is written alike, as their backdrop
    // must be; a background that keeps its pixels decides it.
    RegionWork &o = work[kOuterRegion], &i = work[kInnerRegion];
    for (size_t a = 0; a < o.written.size(); ++a) {
      for (size_t b = 0; b < i.written.size(); ++b) {
        if (o.entries[a] == i.entries[b]) i.written[b] = o.written[a];
      }
    }
    for (int r = 0; r < kRegionCount; ++r) count_previous(*rules, work[r], report.regions[r]);
  }

  for (int r = 0; r < kRegionCount; ++r) {
    RegionWork &w = work[r];
    PixelImage &out = r == kOuterRegion ? background_out : r == kInnerRegion ? inner_out : playfield_out;
    map_region(w, dither, transparent, report.regions[r], out);
    report.regions[r].colors_after = count_colors(out, w, kRegions[r].sprite, transparent);
  }
  if (settle_fringes(playfield_out, transparent, report) != 0) return -1;
  for (int r = kHBlocksRegion; r < kRegionCount; ++r) {
    report.regions[r].colors_after = count_colors(playfield_out, work[r], true, transparent);
  }
  // What is written is surveyed as dravik-check will: every region must
  // compile as drawn.
  if (sheet_of(playfield_out, sheet) != 0) return -1;
  for (int r = 0; r < kRegionCount; ++r) {
    const PixelImage &out = r == kOuterRegion ? background_out : r == kInnerRegion ? inner_out : sheet;
    RegionSurvey survey;
    if (survey_region(out, r, transparent, survey) != 0) return -1;
    if (!survey.fits_as_drawn) {
      report.unfitted_region = r;
      return -2;
    }
  }
  // Without an inner background of its own, the background carries it.
  if (inner.empty()) {
    copy_rect(inner_out, background_out, 0, 0, kInnerX, kInnerY, kInnerW, kInnerH);
    release_image(inner_out);
  }
  return 0;
}
