#include <algorithm>

#include "color/oklab.h"
#include "fit/region_work.h"

namespace {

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

// Gives two palettes of 16 a common colour by merging the pair of entries
// that costs least; a locked palette keeps its entries, so the common
// colour is one of its own. Returns the total error, or a huge value when
// both are locked.
double share_backdrop(FitContext &context, const RegionWork &outer, const RegionWork &inner, std::vector<uint16_t> &oe,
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
      if (has_entry(oe, c, i) || has_entry(ie, c, j)) continue;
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
  return palette_error(context, outer.colors, oe) + palette_error(context, inner.colors, ie);
}

double sized_palette(FitContext &context, const RegionWork &w, int size, bool refined, std::vector<uint16_t> &entries) {
  PaletteRequest request;
  request.size = size;
  request.refine = refined;
  return fit_palette(context, w.colors, request, entries);
}

// Both backgrounds need 16. Three ways: the frame at 15, the inner
// background at 15, or 16 each with one colour in common. They are compared
// on k-means palettes; returns the number of entries the way chosen shares
// (1 for the common colour, which goes first, else 0).
size_t choose_backdrop_split(FitContext &context, RegionWork &outer, RegionWork &inner,
                             const std::vector<uint16_t> &outer_own, const std::vector<uint16_t> &inner_own) {
  std::vector<uint16_t> o16 = outer_own, i16 = inner_own;
  if (!outer.fits) sized_palette(context, outer, 16, false, o16);
  if (!inner.fits) sized_palette(context, inner, 16, false, i16);
  const double outer16 = palette_error(context, outer.colors, o16), inner16 = palette_error(context, inner.colors, i16);
  double best = 1e300;
  int choice = -1;
  std::vector<uint16_t> o15, i15;
  if (!outer.fits) {
    const double e = sized_palette(context, outer, 15, false, o15) + inner16;
    if (e < best) {
      best = e;
      choice = 0;
    }
  }
  if (!inner.fits) {
    const double e = outer16 + sized_palette(context, inner, 15, false, i15);
    if (e < best) {
      best = e;
      choice = 1;
    }
  }
  std::vector<uint16_t> os = o16, is = i16;
  if (share_backdrop(context, outer, inner, os, is, outer.fits, inner.fits) < best) choice = 2;
  outer.entries = choice == 0 ? o15 : choice == 1 ? o16 : os;
  inner.entries = choice == 0 ? i16 : choice == 1 ? i15 : is;
  return choice == 2 ? 1 : 0;
}

// The way chosen, fitted thoroughly when its colours are few enough, else
// refined; the shared entry stays.
void finish_background(FitContext &context, RegionWork &w, size_t fixed) {
  if (w.fits) return;
  if (!fit_is_thorough(w.colors)) {
    refine_palette(context, w.colors, w.entries, fixed, -1);
  } else {
    PaletteRequest request;
    request.size = static_cast<int>(w.entries.size());
    if (fixed > 0) request.fixed = {w.entries[0]};
    fit_palette(context, w.colors, request, w.entries);
  }
  serve_features(context, w.colors, w.features, w.entries, fixed, -1);
}

}  // namespace

void fit_backgrounds(FitContext &context, RegionWork &outer, RegionWork &inner) {
  if ((outer.rules.any() || inner.rules.any()) && !(outer.fits && inner.fits)) {
    fit_backgrounds_with_rules(context, outer, inner);
    return;
  }
  const std::vector<uint16_t> outer_own = outer.fits ? own_entries(outer) : std::vector<uint16_t>();
  const std::vector<uint16_t> inner_own = inner.fits ? own_entries(inner) : std::vector<uint16_t>();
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
    sized_palette(context, inner, 16, true, inner.entries);
    serve_features(context, inner.colors, inner.features, inner.entries, 0, -1);
    return;
  }
  if (inner_small) {
    inner.entries = inner_own;
    sized_palette(context, outer, 16, true, outer.entries);
    serve_features(context, outer.colors, outer.features, outer.entries, 0, -1);
    return;
  }
  const size_t fixed = choose_backdrop_split(context, outer, inner, outer_own, inner_own);
  finish_background(context, outer, fixed);
  finish_background(context, inner, fixed);
}
