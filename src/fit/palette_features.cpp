// The last step of a region's palette for its features: what the search
// weighs by the error of each colour can still leave an area whose colours
// each move a little the same way, so that the area as a whole (what the
// eye sees) moves much more. Each trial changes one entry and is measured
// over the region's distinct colours only: a colour keeps its entry unless
// the changed entry was its own (then it is assigned again) or the new
// colour serves it better.
// An area is served once it moves more than 9, a margin short of where it
// counts as lost (10); in a small region (a strip of sprites, where each
// trial is cheap and the cells are what the player looks at) from 6; and
// in a region fitted so closely that such a move is ten times its mean
// error, from that move, but not under 4.5: there it is the flaw that
// stands out. Only a change after which no area of the region moves
// beyond that line counts (one that leaves another area beyond it would
// spend the region's error without making it whole), and of those the
// cheapest.
// What it may cost is counted against the skin rather than the region
// alone: the skin's mean error is per pixel, so a small region may give up
// a larger share of its own error, as much as a region of the inner
// background's size may give up of its share. Or, when more, what the
// area's pixels are worth (a glint of seven pixels on a drop is what the
// eye goes to first), within a bound on the region's mean error.
#include <algorithm>

#include "color/ciede2000.h"
#include "color/oklab.h"
#include "core/skin_build.h"
#include "fit/palette_stages.h"

namespace {

constexpr double kServedMove = 9;        // an area moving further is near being lost (10); nearer, it is left alone
constexpr double kSmallServedMove = 6;   // the same in a small region
constexpr double kSmallPixels = 5000;    // a region of at most this many opaque pixels is small
constexpr double kPlainShare = 0.006;    // the plain error may rise by this share of itself, in all
constexpr double kSharePixels = kInnerW * kInnerH;  // for a region of this size; a smaller one, more
constexpr double kServedOverMean = 10;   // or once it moves this many times the region's mean error,
constexpr double kLeastServedMove = 4.5; // but never from less than this
constexpr double kPixelWorth = 150;      // a feature's pixel is worth this much error elsewhere
constexpr double kMostRise = 0.1;        // but the region's mean error rises by no more than this in all
constexpr int kServeRounds = 3;
constexpr double kFractions[] = {0.25, 0.5, 0.75, 1.0};  // of the way from an entry to the area's colour

// Each colour's entry and plain error on a palette.
struct Served {
  std::vector<int> owner;
  std::vector<double> error;
  double plain = 0;
};

void serve_all(FitContext &context, const std::vector<ShownCount> &colors, const std::vector<uint16_t> &entries,
               Served &s) {
  const EntryPoints palette(entries);
  s.owner.resize(colors.size());
  s.error.resize(colors.size());
  s.plain = 0;
  for (size_t i = 0; i < colors.size(); ++i) {
    s.owner[i] = assign(context, colors[i].shown, palette, s.error[i]);
    s.plain += s.error[i] * colors[i].weight;
  }
}

// Entry `j` of `from` becomes `to`: the colours' entries and errors on the
// changed palette (`trial`, which holds the change).
void serve_changed(FitContext &context, const std::vector<ShownCount> &colors, const Served &from,
                   const std::vector<uint16_t> &trial, size_t j, Served &s) {
  const EntryPoints palette(trial);
  const Lab &to = context.oklab[trial[j] & 0x7FFF];
  s.owner = from.owner;
  s.error = from.error;
  s.plain = 0;
  for (size_t i = 0; i < colors.size(); ++i) {
    const uint16_t c = colors[i].shown;
    if (static_cast<size_t>(from.owner[i]) == j) {
      s.owner[i] = assign(context, c, palette, s.error[i]);
    } else {
      // Only a colour nearer in Oklab to the new colour than about its own
      // entry can be served better by it.
      const Lab &o = context.oklab[c & 0x7FFF];
      const double own = oklab_distance2(o, context.oklab[trial[static_cast<size_t>(from.owner[i])] & 0x7FFF]);
      if (oklab_distance2(o, to) < 2.25 * own) {
        const double e = shown_ciede2000(context, c, trial[j]);
        if (e < s.error[i]) {
          s.error[i] = e;
          s.owner[i] = static_cast<int>(j);
        }
      }
    }
    s.plain += s.error[i] * colors[i].weight;
  }
}

// How far the mean colour of area `a` moves on a palette (CIEDE2000 of the
// CIELAB means).
double area_move(const FitContext &context, const std::vector<ShownCount> &colors, const FeatureArea &a,
                 const std::vector<uint16_t> &entries, const Served &s) {
  LabColor from{0, 0, 0}, to{0, 0, 0};
  double n = 0;
  for (const auto &m : a.members) {
    const LabColor &x = context.lab[colors[m.first].shown & 0x7FFF];
    const LabColor &y = context.lab[entries[static_cast<size_t>(s.owner[m.first])] & 0x7FFF];
    from = LabColor{from.l + x.l * m.second, from.a + x.a * m.second, from.b + x.b * m.second};
    to = LabColor{to.l + y.l * m.second, to.a + y.a * m.second, to.b + y.b * m.second};
    n += m.second;
  }
  return ciede2000(LabColor{from.l / n, from.a / n, from.b / n}, LabColor{to.l / n, to.a / n, to.b / n});
}

// The area that moves most, and that move.
double worst_area(const FitContext &context, const std::vector<ShownCount> &colors,
                  const std::vector<FeatureArea> &areas, const std::vector<uint16_t> &entries, const Served &s,
                  size_t &worst) {
  double most = -1;
  worst = 0;
  for (size_t k = 0; k < areas.size(); ++k) {
    const double m = area_move(context, colors, areas[k], entries, s);
    if (m > most) {
      most = m;
      worst = k;
    }
  }
  return most;
}

}  // namespace

void serve_features(FitContext &context, const std::vector<ShownCount> &colors, const std::vector<FeatureArea> &areas,
                    std::vector<uint16_t> &entries, size_t fixed, int excluded) {
  // A region of thousands of colours a few pixels each (noise) is left
  // as it is: its features are many and each weighs nothing.
  if (areas.empty() || entries.size() <= fixed || !fit_is_thorough(colors)) return;
  Served now;
  serve_all(context, colors, entries, now);
  double pixels = 0;
  for (const ShownCount &c : colors) pixels += c.weight;
  const double start = now.plain;
  const double budget = start * (1 + kPlainShare * std::max(1.0, kSharePixels / pixels));
  const double served = std::min(pixels <= kSmallPixels ? kSmallServedMove : kServedMove,
                                 std::max(kLeastServedMove, kServedOverMean * start / pixels));
  size_t worst = 0;
  double most = worst_area(context, colors, areas, entries, now, worst);
  for (int round = 0; round < kServeRounds && most > served; ++round) {
    // The area's colour: the shown colour nearest its Oklab mean.
    Lab mean{0, 0, 0};
    double n = 0;
    for (const auto &m : areas[worst].members) {
      const Lab &o = context.oklab[colors[m.first].shown & 0x7FFF];
      mean = Lab{mean.l + o.l * m.second, mean.a + o.a * m.second, mean.b + o.b * m.second};
      n += m.second;
    }
    mean = Lab{mean.l / n, mean.a / n, mean.b / n};
    // The trials: the two free entries nearest that colour moving toward it.
    size_t near[2] = {entries.size(), entries.size()};
    double near_d[2] = {1e300, 1e300};
    for (size_t j = fixed; j < entries.size(); ++j) {
      const double d = oklab_distance2(mean, context.oklab[entries[j] & 0x7FFF]);
      if (d < near_d[0]) {
        near[1] = near[0];
        near_d[1] = near_d[0];
        near[0] = j;
        near_d[0] = d;
      } else if (d < near_d[1]) {
        near[1] = j;
        near_d[1] = d;
      }
    }
    // What serving the area may cost: a small share of the error, or what
    // its pixels are worth, within a bound.
    double area_pixels = 0;
    for (const auto &m : areas[worst].members) area_pixels += m.second;
    const double reach =
        std::max(budget, start + std::min(kPixelWorth * area_pixels, kMostRise * pixels));
    // Of the trials after which no area moves beyond the line, the one
    // that costs least (an area served no further than it needs, so the
    // rest of the region keeps its error).
    double best_plain = reach;
    std::vector<uint16_t> best_entries;
    Served best_served;
    for (size_t j : near) {
      if (j >= entries.size()) continue;
      const Lab &e = context.oklab[entries[j] & 0x7FFF];
      for (double f : kFractions) {
        const uint16_t to = nearest_shown(e.l + (mean.l - e.l) * f, e.a + (mean.a - e.a) * f,
                                          e.b + (mean.b - e.b) * f, excluded);
        if (to == entries[j] || has_entry(entries, to, j)) continue;
        std::vector<uint16_t> trial = entries;
        trial[j] = to;
        Served s;
        serve_changed(context, colors, now, trial, j, s);
        if (s.plain > best_plain) continue;
        size_t w;
        if (worst_area(context, colors, areas, trial, s, w) > served) continue;
        best_plain = s.plain;
        best_entries = trial;
        best_served = s;
      }
    }
    if (best_entries.empty()) return;
    entries = best_entries;
    now = best_served;
    most = worst_area(context, colors, areas, entries, now, worst);
  }
}
