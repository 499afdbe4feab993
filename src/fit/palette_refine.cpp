#include <algorithm>

#include "color/oklab.h"
#include "fit/palette_stages.h"

namespace {

// The sum of weighted CIEDE2000 of an entry's members to a candidate
// colour, given up once it reaches `bound` (the best so far). An entry
// moves by the plain error; features count where palettes are compared.
double members_cost(FitContext &context, const std::vector<ShownCount> &colors, const std::vector<size_t> &members,
                    uint16_t candidate, double bound) {
  double total = 0;
  for (size_t i : members) {
    total += shown_ciede2000(context, colors[i].shown, candidate) * colors[i].weight;
    if (total >= bound) break;  // already worse than the best so far
  }
  return total;
}

// Where a colour stands among the entries: its few nearest in Oklab, with
// their distances, as last measured.
struct Place {
  int near[kOklabCandidates];
  double near_d[kOklabCandidates];
  int found = 0;
  int owner = 0;
};

// Each colour to its nearest entry: the members of each entry, each colour's
// error, the colour worst served (by cost); returns the total cost.
// After the first round only the entries that moved are measured again: a
// colour none of whose few nearest moved keeps them unless a moved entry
// comes nearer, and keeps its entry and error unless they change. That is
// what measuring every entry again would find.
double assign_members(FitContext &context, const std::vector<ShownCount> &colors, const std::vector<uint16_t> &entries,
                      const std::vector<int> *moved, std::vector<Place> &places,
                      std::vector<std::vector<size_t>> &members, std::vector<double> &error, size_t &worst_color) {
  double worst_error = -1, total = 0;
  worst_color = 0;
  const EntryPoints palette(entries);
  std::vector<uint8_t> is_moved(entries.size(), 0);
  if (moved != nullptr) {
    for (int j : *moved) is_moved[static_cast<size_t>(j)] = 1;
  }
  for (size_t i = 0; i < colors.size(); ++i) {
    Place &place = places[i];
    const Lab &o = context.oklab[colors[i].shown & 0x7FFF];
    bool measure = moved == nullptr;
    for (int k = 0; k < place.found && !measure; ++k) measure = is_moved[static_cast<size_t>(place.near[k])] != 0;
    bool changed = measure;
    if (measure) {
      place.found = nearest_in_oklab(o, palette, -1, place.near, place.near_d);
    } else {
      for (int j : *moved) changed |= offer_entry(o, palette, j, place.near, place.near_d);
    }
    if (changed) place.owner = pick_by_difference(context, colors[i].shown, entries, place.near, place.found, error[i]);
    members[static_cast<size_t>(place.owner)].push_back(i);
    const double cost = color_cost(colors[i], error[i]);
    total += cost;
    if (cost > worst_error) {
      worst_error = cost;
      worst_color = i;
    }
  }
  return total;
}

// The colours entry `j` may move to: its members' heaviest colour (which is
// their CIEDE2000 median when it holds most of the weight, so that the main
// colours of pixel art stay exact), the Weiszfeld step towards their median,
// and the entry's neighbours on the 15-bit grid. Returns how many.
int entry_candidates(const std::vector<ShownCount> &colors, const std::vector<size_t> &members,
                     const std::vector<double> &error, uint16_t e, int excluded, uint16_t candidates[8]) {
  Point centre{0, 0, 0, 0};
  size_t heaviest = members[0];
  const Lab *oklab = shown_oklab_table();
  for (size_t i : members) {
    const Lab &o = oklab[colors[i].shown & 0x7FFF];
    const double w = colors[i].weight / std::max(error[i], 0.25);
    centre.l += o.l * w;
    centre.a += o.a * w;
    centre.b += o.b * w;
    centre.w += w;
    if (colors[i].weight > colors[heaviest].weight) heaviest = i;
  }
  const int r = static_cast<int>(shown_red(e)), g = static_cast<int>(shown_green(e)), b = static_cast<int>(shown_blue(e));
  int n = 0;
  candidates[n++] = colors[heaviest].shown;
  candidates[n++] = nearest_shown(centre.l / centre.w, centre.a / centre.w, centre.b / centre.w, excluded);
  const int steps[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const auto &st : steps) {
    const int nr = r + st[0], ng = g + st[1], nb = b + st[2];
    if (nr < 0 || nr > 31 || ng < 0 || ng > 31 || nb < 0 || nb > 31) continue;
    candidates[n++] = make_shown(static_cast<unsigned>(nr), static_cast<unsigned>(ng), static_cast<unsigned>(nb));
  }
  return n;
}

// Moves entry `j` to whichever candidate serves its members best; returns
// whether it moved.
bool move_entry(FitContext &context, const std::vector<ShownCount> &colors, const std::vector<size_t> &members,
                const std::vector<double> &error, std::vector<uint16_t> &entries, size_t j, int excluded) {
  uint16_t candidates[8];
  const uint16_t e = entries[j];
  const int n = entry_candidates(colors, members, error, e, excluded, candidates);
  double best = 0;
  for (size_t i : members) best += error[i] * colors[i].weight;
  uint16_t best_c = e;
  for (int i = 0; i < n; ++i) {
    const uint16_t c = candidates[i];
    if (c == best_c || c == e || static_cast<int>(c) == excluded || has_entry(entries, c, j)) continue;
    const double v = members_cost(context, colors, members, c, best);
    if (v < best) {
      best = v;
      best_c = c;
    }
  }
  entries[j] = best_c;
  return best_c != e;
}

}  // namespace

// Minimises the reported error itself (the weighted sum of CIEDE2000, not
// of squared distances): each colour goes to its nearest entry by
// CIEDE2000; each free entry then moves to whichever of a few candidates
// serves its members best. Repeats while anything moves. The cost
// (color_cost) of the last round measured is returned when the entries
// stayed as measured; rounds are judged by it, and an entry nobody uses
// takes the colour of the highest cost.
double refine(FitContext &context, const std::vector<ShownCount> &colors, std::vector<uint16_t> &entries, size_t fixed,
              int excluded, int rounds, double min_gain) {
  std::vector<double> error(colors.size());
  std::vector<Place> places(colors.size());
  std::vector<int> moved;
  double last_total = 0;
  // An entry that stayed put last round and keeps the same colours would
  // stay put again: its candidates and their costs are the same.
  std::vector<std::vector<size_t>> last_members(entries.size());
  // Each round's members, in lists kept from round to round (and swapped
  // with the last round's), so that they are not allocated again.
  std::vector<std::vector<size_t>> members(entries.size());
  std::vector<uint8_t> settled(entries.size(), 0);
  for (int round = 0; round < rounds; ++round) {
    for (std::vector<size_t> &m : members) m.clear();
    size_t worst_color = 0;
    const double total =
        assign_members(context, colors, entries, round == 0 ? nullptr : &moved, places, members, error, worst_color);
    // Rounds that gain less than min_gain (a share of the error) are not
    // worth their time.
    if (round > 0 && last_total - total < min_gain * total) return total;
    last_total = total;
    moved.clear();
    for (size_t j = fixed; j < entries.size(); ++j) {
      const bool same = settled[j] && members[j] == last_members[j];
      settled[j] = 0;
      if (same && !members[j].empty()) {
        settled[j] = 1;
        continue;
      }
      if (members[j].empty()) {
        // An entry nobody uses takes the colour worst served.
        const uint16_t worst = colors[worst_color].shown;
        if (!has_entry(entries, worst, j) && static_cast<int>(worst) != excluded) {
          entries[j] = worst;
          moved.push_back(static_cast<int>(j));
        }
        continue;
      }
      if (move_entry(context, colors, members[j], error, entries, j, excluded)) {
        moved.push_back(static_cast<int>(j));
      } else {
        settled[j] = 1;
      }
    }
    last_members.swap(members);
    if (moved.empty()) return total;
  }
  return -1;
}
