// The fitter's stage for colours asked for from outside (--palette,
// --keep, --like): what each region takes of the rules, the two
// backgrounds chosen under them, and the colours written for them. The
// palette choice itself is palette_rules.cpp's.

#include <algorithm>

#include "fit/region_work.h"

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
      if (static_cast<int>(w.rules.kept.size()) < limit_of(r)) {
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

// The two backgrounds when colours are asked for from outside: each
// chosen through the rules, with the frame at 15, the inner background at
// 15, or (with a previous fit whose two palettes shared a colour) 16 each
// around that colour, whichever errs least.
void fit_backgrounds_with_rules(FitContext &context, RegionWork &outer, RegionWork &inner) {
  auto fit = [&context](RegionWork &w, int size, std::vector<uint16_t> fixed, std::vector<uint16_t> &entries) {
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
    return fit_with_rules(context, w.colors, request, w.rules, entries);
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
