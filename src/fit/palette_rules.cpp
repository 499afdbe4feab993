#include "fit/palette_rules.h"

#include <algorithm>

#include "color/ciede2000.h"
#include "color/cielab.h"
#include "color/oklab.h"

namespace {

constexpr int kMedoidRounds = 8;
constexpr size_t kMedoidCandidates = 24;  // candidates nearest in Oklab tried for a cluster
constexpr int kSwapRounds = 3;
constexpr size_t kSwapCandidates = 48;  // candidates nearest in Oklab tried for an entry
constexpr size_t kSwapBudget = 300000;  // colours x candidates x entries of a swap round, at most

// Whether the shown colour `c` is one of `entries`.
bool has_color(const std::vector<uint16_t> &entries, uint16_t c) {
  return std::find(entries.begin(), entries.end(), c) != entries.end();
}

// The candidate nearest in Oklab to `point` that `taken` does not hold, or
// -1 when every one is taken.
int nearest_free(const Lab &point, const std::vector<ShownColor> &candidates, const std::vector<uint16_t> &taken) {
  int best = -1;
  double best_d = 1e300;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (has_color(taken, candidates[i])) continue;
    const double d = oklab_distance2(point, shown_oklab(candidates[i]));
    if (d < best_d) {
      best_d = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

// A colour's distance to its nearest entry and to the one after.
struct Nearest {
  double first, second;
  size_t at;
};

std::vector<Nearest> nearest_two(const std::vector<ShownCount> &colors, const std::vector<uint16_t> &entries) {
  std::vector<Nearest> out;
  out.reserve(colors.size());
  for (const ShownCount &c : colors) {
    Nearest n{1e300, 1e300, 0};
    for (size_t j = 0; j < entries.size(); ++j) {
      const double d = ciede2000(shown_lab(c.shown), shown_lab(entries[j]));
      if (d < n.first) {
        n.second = n.first;
        n.first = d;
        n.at = j;
      } else if (d < n.second) {
        n.second = d;
      }
    }
    out.push_back(n);
  }
  return out;
}

// Swap search: each free entry is replaced by the candidate that lowers the
// whole error most, every colour going to its nearest entry after the swap,
// for a few rounds. Moving one entry to its cluster's best candidate cannot
// see colours that another entry would take over; this can.
void swap_entries(const std::vector<ShownCount> &colors, const std::vector<ShownColor> &candidates, size_t fixed,
                  std::vector<uint16_t> &entries) {
  // Regions of many colours (a photograph's backgrounds) are left to the
  // medoid steps: a swap measures every colour against every candidate.
  const size_t tried = std::min(candidates.size(), kSwapCandidates);
  if (colors.size() * tried * entries.size() > kSwapBudget) return;
  std::vector<Nearest> near = nearest_two(colors, entries);
  for (int round = 0; round < kSwapRounds; ++round) {
    bool changed = false;
    for (size_t j = fixed; j < entries.size(); ++j) {
      double current = 0;
      for (size_t i = 0; i < colors.size(); ++i) current += colors[i].weight * near[i].first;
      // The candidates nearest in Oklab to the entry being replaced.
      std::vector<std::pair<double, ShownColor>> order;
      for (ShownColor c : candidates) {
        if (!has_color(entries, c)) order.push_back({oklab_distance2(shown_oklab(entries[j]), shown_oklab(c)), c});
      }
      const size_t n = std::min(tried, order.size());
      std::partial_sort(order.begin(), order.begin() + static_cast<long>(n), order.end());
      double best = current;
      ShownColor best_c = entries[j];
      for (size_t k = 0; k < n; ++k) {
        const ShownColor c = order[k].second;
        double e = 0;
        for (size_t i = 0; i < colors.size() && e < best; ++i) {
          const double other = near[i].at == j ? near[i].second : near[i].first;
          e += colors[i].weight * std::min(other, ciede2000(shown_lab(colors[i].shown), shown_lab(c)));
        }
        if (e < best - 1e-9) {
          best = e;
          best_c = c;
        }
      }
      if (best_c != entries[j]) {
        entries[j] = best_c;
        near = nearest_two(colors, entries);
        changed = true;
      }
    }
    if (!changed) break;
  }
}

}  // namespace

double fit_from_allowed(FitContext &context, const std::vector<ShownCount> &colors, const PaletteRequest &request,
                        const std::vector<ShownColor> &allowed, std::vector<uint16_t> &entries) {
  const size_t size = static_cast<size_t>(request.size);
  entries = request.fixed;
  std::vector<ShownColor> candidates;
  for (ShownColor c : allowed) {
    if (static_cast<int>(c) != request.excluded && !has_color(entries, c) && !has_color(candidates, c)) candidates.push_back(c);
  }
  if (entries.size() >= size || candidates.empty()) return palette_error(context, colors, entries);

  if (entries.size() + candidates.size() <= size) {
    // Room for all: the candidates that are nearest to some colour.
    std::vector<uint16_t> all = entries;
    all.insert(all.end(), candidates.begin(), candidates.end());
    std::vector<bool> used(all.size(), false);
    for (const ShownCount &c : colors) used[static_cast<size_t>(nearest_entry(context, c.shown, all))] = true;
    for (size_t i = entries.size(); i < all.size(); ++i) {
      if (used[i]) entries.push_back(all[i]);
    }
    return palette_error(context, colors, entries);
  }

  // Start from the fitter's own palette, each free entry moved to the
  // nearest candidate, then move every free entry to the candidate that
  // serves its colours best until nothing changes.
  std::vector<uint16_t> own;
  fit_palette(context, colors, request, own);
  const size_t fixed = entries.size();
  for (size_t i = fixed; i < own.size() && entries.size() < size; ++i) {
    const int c = nearest_free(shown_oklab(own[i]), candidates, entries);
    if (c < 0) break;
    entries.push_back(candidates[static_cast<size_t>(c)]);
  }
  for (int round = 0; round < kMedoidRounds; ++round) {
    std::vector<std::vector<const ShownCount *>> clusters(entries.size());
    for (const ShownCount &c : colors) {
      clusters[static_cast<size_t>(nearest_entry(context, c.shown, entries))].push_back(&c);
    }
    bool changed = false;
    for (size_t j = fixed; j < entries.size(); ++j) {
      if (clusters[j].empty()) continue;
      double l = 0, a = 0, b = 0, w = 0;
      for (const ShownCount *c : clusters[j]) {
        const Lab &o = shown_oklab(c->shown);
        l += o.l * c->weight;
        a += o.a * c->weight;
        b += o.b * c->weight;
        w += c->weight;
      }
      const Lab centre{l / w, a / w, b / w};
      std::vector<std::pair<double, ShownColor>> near;
      for (ShownColor c : candidates) {
        if (c == entries[j] || !has_color(entries, c)) near.push_back({oklab_distance2(centre, shown_oklab(c)), c});
      }
      const size_t tried = std::min(kMedoidCandidates, near.size());
      std::partial_sort(near.begin(), near.begin() + static_cast<long>(tried), near.end());
      auto cost = [&](ShownColor e) {
        double sum = 0;
        for (const ShownCount *c : clusters[j]) sum += c->weight * ciede2000(shown_lab(c->shown), shown_lab(e));
        return sum;
      };
      double best = cost(entries[j]);
      for (size_t k = 0; k < tried; ++k) {
        const ShownColor c = near[k].second;
        if (c == entries[j]) continue;
        const double e = cost(c);
        if (e < best) {
          best = e;
          entries[j] = c;
          changed = true;
        }
      }
    }
    if (!changed) break;
  }
  swap_entries(colors, candidates, fixed, entries);
  return palette_error(context, colors, entries);
}

double fit_with_rules(FitContext &context, const std::vector<ShownCount> &colors, const PaletteRequest &request,
                      const RegionRules &rules, std::vector<uint16_t> &entries) {
  const size_t size = static_cast<size_t>(request.size);
  PaletteRequest base = request;
  for (ShownColor k : rules.kept) {
    if (!has_color(base.fixed, k) && base.fixed.size() < size) base.fixed.push_back(k);
  }
  auto choose = [&](const PaletteRequest &r, std::vector<uint16_t> &out) {
    if (rules.allowed != nullptr) return fit_from_allowed(context, colors, r, *rules.allowed, out);
    return fit_palette(context, colors, r, out);
  };
  if (rules.previous == nullptr) return choose(base, entries);

  // A previous fit: its entries stay, fewest first dropped, while the error
  // stays within the tolerance of a fresh choice.
  std::vector<uint16_t> fresh;
  const double fresh_error = choose(base, fresh);
  std::vector<uint16_t> kept;
  for (ShownColor p : *rules.previous) {
    if (static_cast<int>(p) == request.excluded || has_color(base.fixed, p) || has_color(kept, p)) continue;
    if (rules.allowed != nullptr && !has_color(*rules.allowed, p)) continue;
    if (base.fixed.size() + kept.size() < size) kept.push_back(p);
  }
  while (!kept.empty()) {
    PaletteRequest r = base;
    r.fixed.insert(r.fixed.end(), kept.begin(), kept.end());
    const double e = choose(r, entries);
    if (e <= fresh_error * (1 + kLikeTolerance) + 1e-9) return e;
    // Drop the previous entry whose loss costs least.
    if (base.fixed.empty() && kept.size() == 1) break;
    size_t drop = 0;
    double least = 1e300;
    for (size_t j = 0; j < kept.size(); ++j) {
      std::vector<uint16_t> without = base.fixed;
      for (size_t i = 0; i < kept.size(); ++i) {
        if (i != j) without.push_back(kept[i]);
      }
      const double loss = palette_error(context, colors, without);
      if (loss < least) {
        least = loss;
        drop = j;
      }
    }
    kept.erase(kept.begin() + static_cast<long>(drop));
  }
  entries = fresh;
  return fresh_error;
}
