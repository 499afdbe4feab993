// The colour limits of the eight regions and the shared backdrop colour. The
// compile (run to the end whatever fails) decides which regions overflow and
// how the backdrop is shared; here every colour of each region is counted
// with the compiler's own gathering rule, and every place is given in the
// image that the artist drew.

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "check/check_run.h"
#include "color/ciede2000.h"
#include "color/shown_color.h"
#include "core/skin_regions.h"
#include "prepare/color_sets.h"

namespace {

// One distinct colour of a region, in order of first sight.
struct ColorEntry {
  uint32_t color = 0;
  int first_x = -1;  // bitmap coordinates of its first pixel; -1 when unseen
  int first_y = -1;
  int pixels = 0;
};

struct RegionSurvey {
  bool surveyed = false;
  ColorSet set;                     // exactly the set that dravik gathers, up to 16
  std::vector<ColorEntry> entries;  // the set's colours, then those past the limit
  std::vector<int> entry_of_pixel;  // row by row over the rectangle
};

// A point of a region's bitmap as the artist sees it.
struct Place {
  int image = -1;  // image key
  int x = 0;
  int y = 0;
  int sheet_cell = -1;  // for the tile sheet
};

Place place_of(const CheckRun &run, const SkinRegion &region, int bx, int by) {
  Place p;
  if (region.image == &SkinBuild::background) {
    p.image = kBgKey;
    p.x = bx;
    p.y = by;
  } else if (region.image == &SkinBuild::inner_background) {
    p.image = run.inner_source;
    const bool offset = run.inner_source == kBgKey || run.images[kInnerBgKey].trimmed;
    p.x = bx + (offset ? kInnerX : 0);
    p.y = by + (offset ? kInnerY : 0);
  } else {
    // A tile sheet pixel comes from one cell of the playfield image.
    p.image = kPfKey;
    p.sheet_cell = (by / kCell) * kSheetCellsPerRow + bx / kCell;
    const SheetCell cell = kSheetCells[p.sheet_cell];
    const int offset = run.images[kPfKey].trimmed ? kInnerX : 0;
    p.x = cell.column * kCell + bx % kCell + offset;
    p.y = cell.row * kCell + by % kCell + offset;
  }
  return p;
}

// A finding at the pixel `p` of the image the artist drew.
Finding &add_at(CheckRun &run, Severity severity, const char *kind, const Place &p, int region,
                const std::string &text) {
  Finding &f = add_pixel_finding(run, severity, kind, run.images[p.image].path, p.x, p.y, text);
  f.region = region;
  return f;
}

// ", cell (C,R), H block 5" for a sheet pixel, nothing otherwise.
std::string cell_text(const Place &p) {
  if (p.sheet_cell < 0) return "";
  const SheetCell cell = kSheetCells[p.sheet_cell];
  char name[32];
  return format_text("cell (%d,%d), %s", cell.column, cell.row, cell_name(p.sheet_cell, name, sizeof name));
}

std::string region_image(const CheckRun &run, const SkinRegion &region) {
  if (region.image == &SkinBuild::background) return run.images[kBgKey].path;
  if (region.image == &SkinBuild::inner_background) return run.images[run.inner_source].path;
  return run.images[kPfKey].path;
}

std::string region_title(const CheckRun &run, const SkinRegion &region) {
  if (region.image == &SkinBuild::background) return "outer background (the frame around the inner area)";
  if (region.image == &SkinBuild::inner_background && run.inner_source == kBgKey) {
    return "inner background (the background's inner area, as no InnerBG is named)";
  }
  return region.name;
}

// Walks the rectangle in reading order, leaving out the frame's hole. Each
// colour met for the first time goes through collect_colors, so the set holds
// exactly what dravik gathers; a colour that collect_colors refuses is past
// the limit and is kept apart.
RegionSurvey survey_region(CheckRun &run, const SkinRegion &region) {
  RegionSurvey survey;
  const PixelImage &image = run.build.*region.image;
  if (image.empty() || (region.sprite && run.build.playfield.empty())) return survey;
  survey.surveyed = true;
  std::unordered_map<uint32_t, int> index_of;
  if (region.sprite) {
    survey.set.colors[0] = transparent_color(run.build);
    survey.set.count = 1;
    survey.entries.push_back(ColorEntry{survey.set.colors[0], -1, -1, 0});
    index_of[survey.set.colors[0]] = 0;
  }
  std::vector<ColorEntry> extras;
  std::unordered_map<uint32_t, int> extra_of;
  survey.entry_of_pixel.reserve(static_cast<size_t>(region.width) * static_cast<size_t>(region.height));
  for (int y = 0; y < region.height; ++y) {
    const uint32_t *row = image.row(region.top + y) + region.left;
    for (int x = 0; x < region.width; ++x) {
      if (left_out_of(region, region.left + x, region.top + y)) {
        survey.entry_of_pixel.push_back(-1);
        continue;
      }
      const uint32_t color = row[x];
      int index;
      auto found = index_of.find(color);
      if (found != index_of.end()) {
        index = found->second;
      } else {
        auto extra = extra_of.find(color);
        if (extra != extra_of.end()) {
          index = kMaxColors + extra->second;
        } else {
          const int count = collect_colors(image, survey.set.colors, region.left + x, region.top + y, 1, 1,
                                           static_cast<unsigned>(survey.set.count));
          if (count < 0) {
            extra_of[color] = static_cast<int>(extras.size());
            index = kMaxColors + static_cast<int>(extras.size());
            extras.push_back(ColorEntry{color, -1, -1, 0});
          } else {
            survey.set.count = count;
            index = count - 1;
            index_of[color] = index;
            survey.entries.push_back(ColorEntry{color, -1, -1, 0});
          }
        }
      }
      ColorEntry &entry = index < kMaxColors ? survey.entries[static_cast<size_t>(index)]
                                             : extras[static_cast<size_t>(index - kMaxColors)];
      if (entry.pixels++ == 0) {
        entry.first_x = x;
        entry.first_y = y;
      }
      survey.entry_of_pixel.push_back(index);
    }
  }
  // Entries past the set's count only exist once the set is full.
  survey.entries.insert(survey.entries.end(), extras.begin(), extras.end());
  return survey;
}

void mark_entries(CheckRun &run, const SkinRegion &region, const RegionSurvey &survey,
                  const std::vector<bool> &marked, Severity severity) {
  for (int y = 0; y < region.height; ++y) {
    for (int x = 0; x < region.width; ++x) {
      const int index = survey.entry_of_pixel[static_cast<size_t>(y * region.width + x)];
      if (index < 0 || !marked[static_cast<size_t>(index)]) continue;
      const Place p = place_of(run, region, region.left + x, region.top + y);
      run.marks.push_back(Mark{p.image, p.x, p.y, severity});
    }
  }
}

std::string pixel_count_text(int pixels) { return format_text("%d pixel%s", pixels, pixels == 1 ? "" : "s"); }

// How many colours past a limit, or 15-bit collisions, the summary names.
constexpr size_t kSummaryLines = 5;

int region_index(const SkinRegion &region) { return static_cast<int>(&region - kRegions); }

// The kept colour nearest to `color` as the console shows them, among the
// `keep` most used entries (indices into survey.entries).
size_t nearest_kept(const RegionSurvey &survey, const std::vector<size_t> &keep, uint32_t color, double &difference) {
  size_t best = keep.empty() ? 0 : keep[0];
  difference = 1e9;
  const LabColor lab = lab_of(shown_color(color));
  for (size_t k : keep) {
    const double d = ciede2000(lab, lab_of(shown_color(survey.entries[k].color)));
    if (d < difference) {
      difference = d;
      best = k;
    }
  }
  return best;
}

void report_limit(CheckRun &run, const SkinRegion &region, const RegionSurvey &survey) {
  const int r = region_index(region);
  const std::string image = region_image(run, region);
  const std::string title = region_title(run, region);
  const int total = static_cast<int>(survey.entries.size());
  const std::string limit = region.sprite ? "16 (the transparent colour and 15 others)" : "16";
  if (total <= kMaxColors) {
    Finding &f = add_file_finding(
        run, Severity::kNote, "region-colours", image,
        region.sprite ? format_text("%s: %d of 16 colours: the transparent colour and %d other%s (at most 15)",
                                    title.c_str(), total, total - 1, total == 2 ? "" : "s")
                      : format_text("%s: %d of 16 colours", title.c_str(), total));
    f.region = r;
    f.numbers = {{"colours", total}, {"limit", kMaxColors}};
    return;
  }
  // The compile reported this region's overflow; its words are quoted.
  const std::string message = without_newline(region.overflow_message);
  Finding &over = add_file_finding(run, Severity::kError, "region-over-limit", image,
                                   format_text("%s: %d colours, %d more than the %s of a palette (dravik: \"%s\")",
                                               title.c_str(), total, total - kMaxColors, limit.c_str(),
                                               message.c_str()));
  over.region = r;
  over.numbers = {{"colours", total}, {"limit", kMaxColors}, {"over", total - kMaxColors}};
  note_failure(run, message);
  std::vector<bool> marked(survey.entries.size(), false);
  if (run.list_all) {
    // Every colour past the limit, in the order dravik meets them.
    for (size_t i = kMaxColors; i < survey.entries.size(); ++i) {
      const ColorEntry &entry = survey.entries[i];
      const Place p = place_of(run, region, region.left + entry.first_x, region.top + entry.first_y);
      std::string detail = cell_text(p);
      if (!detail.empty()) detail += "; ";
      Finding &f = add_at(run, Severity::kError, "colour-past-limit", p, r,
                          format_text("%s: colour %d, %s, is past the limit (%sfirst of %s)", region.name,
                                      static_cast<int>(i) + 1, color_text(entry.color).c_str(), detail.c_str(),
                                      pixel_count_text(entry.pixels).c_str()));
      f.colors = {entry.color};
      f.numbers = {{"pixels", entry.pixels}, {"position", static_cast<long>(i) + 1}};
      marked[i] = true;
    }
    mark_entries(run, region, survey, marked, Severity::kError);
    return;
  }
  // The summary: the colours to let go are the least used; each is named
  // with the kept colour it is nearest to as the console shows them. The
  // transparent colour of a sheet region always stays.
  std::vector<size_t> order;
  for (size_t i = region.sprite ? 1 : 0; i < survey.entries.size(); ++i) order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return survey.entries[a].pixels > survey.entries[b].pixels; });
  const size_t room = static_cast<size_t>(region.sprite ? kMaxColors - 1 : kMaxColors);
  const std::vector<size_t> keep(order.begin(), order.begin() + static_cast<long>(room));
  std::vector<size_t> drop(order.begin() + static_cast<long>(room), order.end());
  std::reverse(drop.begin(), drop.end());  // least used first
  for (size_t n = 0; n < drop.size() && n < kSummaryLines; ++n) {
    const ColorEntry &entry = survey.entries[drop[n]];
    double difference = 0;
    const ColorEntry &into = survey.entries[nearest_kept(survey, keep, entry.color, difference)];
    const Place p = place_of(run, region, region.left + entry.first_x, region.top + entry.first_y);
    std::string detail = cell_text(p);
    if (!detail.empty()) detail = " (" + detail + ")";
    Finding &f = add_at(run, Severity::kError, "colour-past-limit", p, r,
                        format_text("%s: %s%s, %s, is one of the %d least used colours; it could merge into %s "
                                    "(%s, ΔE %.1f as the console shows them)",
                                    region.name, color_text(entry.color).c_str(), detail.c_str(),
                                    pixel_count_text(entry.pixels).c_str(), static_cast<int>(drop.size()),
                                    color_text(into.color).c_str(), pixel_count_text(into.pixels).c_str(),
                                    difference));
    f.colors = {entry.color, into.color};
    f.numbers = {{"pixels", entry.pixels}, {"merge_pixels", into.pixels}};
    marked[drop[n]] = true;
  }
  if (drop.size() > kSummaryLines) {
    Finding &f = add_file_finding(run, Severity::kError, "more-colours-past-limit", image,
                                  format_text("%s: %d more colours to let go; --all lists every one", region.name,
                                              static_cast<int>(drop.size() - kSummaryLines)));
    f.region = r;
    f.numbers = {{"more", static_cast<long>(drop.size() - kSummaryLines)}};
  }
  mark_entries(run, region, survey, marked, Severity::kError);
}

// A sheet set holds the transparent colour whether or not its region shows
// it, so a region without it has one entry fewer for its own colours.
void report_transparency(CheckRun &run, const SkinRegion &region, const RegionSurvey &survey) {
  if (!region.sprite || survey.entries[0].pixels > 0) return;
  const Place first = place_of(run, region, region.left, region.top);
  // The transparent colour is the playfield's pixel (0,0) after any trim.
  const int origin = run.images[kPfKey].trimmed ? kInnerX : 0;
  // It only costs something when the region is short of entries.
  const bool over = survey.entries.size() > static_cast<size_t>(kMaxColors);
  Finding &f = add_at(run, over ? Severity::kWarning : Severity::kNote, "transparent-colour-unused", first,
                      region_index(region),
                      format_text("%s: the transparent colour %s (pixel %d,%d) never appears in the region's cells "
                                  "(the first is %s), but still takes palette entry 0: 15 entries are left for the "
                                  "region's own colours",
                                  region.name, color_text(survey.entries[0].color).c_str(), origin, origin,
                                  cell_text(first).c_str()));
  f.colors = {survey.entries[0].color};
}

// Colours that the curve turns into one 15-bit colour spend two palette
// entries on what the console shows as one. The transparent entry of a sheet
// set is never shown, so it is left out.
void report_same_console_color(CheckRun &run, const SkinRegion &region, const RegionSurvey &survey) {
  struct Collision {
    size_t entry, earlier;
    uint16_t console;
    double apart;  // how far apart the two look in the image drawn
  };
  std::unordered_map<uint16_t, size_t> first_with;
  std::vector<Collision> collisions;
  for (size_t i = region.sprite ? 1 : 0; i < survey.entries.size(); ++i) {
    const uint16_t console = convert_color(survey.entries[i].color);
    auto found = first_with.find(console);
    if (found == first_with.end()) {
      first_with[console] = i;
      continue;
    }
    collisions.push_back(Collision{i, found->second, console, 0});
  }
  if (collisions.empty()) return;
  const int r = region_index(region);
  std::vector<bool> marked(survey.entries.size(), false);
  if (run.list_all) {
    for (const Collision &c : collisions) {
      const ColorEntry &entry = survey.entries[c.entry], &earlier = survey.entries[c.earlier];
      const Place here = place_of(run, region, region.left + entry.first_x, region.top + entry.first_y);
      const Place there = place_of(run, region, region.left + earlier.first_x, region.top + earlier.first_y);
      std::string detail = cell_text(here);
      if (!detail.empty()) detail = " (" + detail + ")";
      Finding &f = add_at(run, Severity::kWarning, "same-console-colour", here, r,
                          format_text("%s: %s%s and %s (first at %d,%d) both become the 15-bit colour 0x%04X: two "
                                      "palette entries for one colour on the console",
                                      region.name, color_text(entry.color).c_str(), detail.c_str(),
                                      color_text(earlier.color).c_str(), there.x, there.y, c.console));
      f.colors = {entry.color, earlier.color};
      marked[c.entry] = true;
    }
    mark_entries(run, region, survey, marked, Severity::kWarning);
    return;
  }
  // One line: the count, and the pairs that look most different as drawn,
  // the ones the artist most likely meant to keep apart.
  for (Collision &c : collisions) {
    c.apart = ciede2000(lab_of(survey.entries[c.entry].color), lab_of(survey.entries[c.earlier].color));
  }
  std::stable_sort(collisions.begin(), collisions.end(),
                   [](const Collision &a, const Collision &b) { return a.apart > b.apart; });
  std::string pairs;
  std::vector<uint32_t> colors;
  for (size_t n = 0; n < collisions.size() && n < 3; ++n) {
    const Collision &c = collisions[n];
    if (!pairs.empty()) pairs += ", ";
    pairs += format_text("%s and %s (0x%04X)", color_text(survey.entries[c.entry].color).c_str(),
                         color_text(survey.entries[c.earlier].color).c_str(), c.console);
    colors.push_back(survey.entries[c.entry].color);
    colors.push_back(survey.entries[c.earlier].color);
    marked[c.entry] = true;
  }
  const ColorEntry &worst = survey.entries[collisions[0].entry];
  const Place here = place_of(run, region, region.left + worst.first_x, region.top + worst.first_y);
  Finding &f = add_at(run, Severity::kWarning, "same-console-colour", here, r,
                      format_text("%s: %d colour%s become%s a 15-bit colour that another colour also becomes, "
                                  "spending palette entries on what the console shows as one; most apart as drawn: "
                                  "%s%s",
                                  region.name, static_cast<int>(collisions.size()),
                                  collisions.size() == 1 ? "" : "s", collisions.size() == 1 ? "s" : "",
                                  pairs.c_str(), collisions.size() > 3 ? "; --all lists every one" : ""));
  f.colors = colors;
  f.numbers = {{"collisions", static_cast<long>(collisions.size())}};
  mark_entries(run, region, survey, marked, Severity::kWarning);
}

// True when colour `c` lies between colours `t` and `n` as a blend of the
// two would: past the ends of neither, and near the line between them.
bool between(uint32_t c, uint32_t t, uint32_t n) {
  const double tn[3] = {double(red_of(t)) - red_of(n), double(green_of(t)) - green_of(n),
                        double(blue_of(t)) - blue_of(n)};
  const double cn[3] = {double(red_of(c)) - red_of(n), double(green_of(c)) - green_of(n),
                        double(blue_of(c)) - blue_of(n)};
  const double length2 = tn[0] * tn[0] + tn[1] * tn[1] + tn[2] * tn[2];
  if (length2 < 48.0 * 48.0) return false;  // too alike for a blend to tell
  const double along = (cn[0] * tn[0] + cn[1] * tn[1] + cn[2] * tn[2]) / length2;
  if (along < 0.2 || along > 0.8) return false;
  double off2 = 0;
  for (int k = 0; k < 3; ++k) {
    const double d = cn[k] - along * tn[k];
    off2 += d * d;
  }
  return off2 <= 0.02 * length2 + 64.0;
}

// Anti-aliasing against the transparent colour leaves blends of it and the
// art around every edge; each blend takes a palette entry and shows on the
// console as a solid halo. A colour whose pixels all touch the transparent
// colour and lie, three in four at least, between it and a neighbouring
// colour (a fifth to four fifths of the way) is flagged.
void report_fringes(CheckRun &run, const SkinRegion &region, const RegionSurvey &survey) {
  if (!region.sprite) return;
  const uint32_t t = survey.set.colors[0];
  if (t == kTransparentPixel) return;  // partial alpha is reported where the image is taken
  const PixelImage &sheet = run.build.tile_sheet;
  struct Tally {
    int pixels = 0, touching = 0, blended = 0;
    uint32_t partner = 0;
    int first_x = -1, first_y = -1;
  };
  std::unordered_map<uint32_t, Tally> tallies;
  for (int y = region.top; y < region.top + region.height; ++y) {
    for (int x = region.left; x < region.left + region.width; ++x) {
      const uint32_t c = sheet.at(x, y);
      if (c == t) continue;
      Tally &tally = tallies[c];
      ++tally.pixels;
      // Neighbours inside the same cell only: cells are separate sprites.
      const int cx = x / kCell * kCell, cy = y / kCell * kCell;
      bool touches = false, blend = false;
      uint32_t partner = 0;
      const int dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
      for (int k = 0; k < 4; ++k) {
        const int nx = x + dx[k], ny = y + dy[k];
        if (nx < cx || ny < cy || nx >= cx + kCell || ny >= cy + kCell) continue;
        touches = touches || sheet.at(nx, ny) == t;
      }
      for (int k = 0; k < 4 && touches && !blend; ++k) {
        const int nx = x + dx[k], ny = y + dy[k];
        if (nx < cx || ny < cy || nx >= cx + kCell || ny >= cy + kCell) continue;
        const uint32_t n = sheet.at(nx, ny);
        if (n != t && n != c && between(c, t, n)) {
          blend = true;
          partner = n;
        }
      }
      if (touches) ++tally.touching;
      if (blend) {
        if (tally.blended++ == 0) {
          tally.partner = partner;
          tally.first_x = x;
          tally.first_y = y;
        }
      }
    }
  }
  std::vector<std::pair<uint32_t, Tally>> fringes;
  for (size_t i = 1; i < survey.entries.size(); ++i) {  // in order of first sight
    const auto found = tallies.find(survey.entries[i].color);
    if (found == tallies.end()) continue;
    const Tally &tally = found->second;
    if (tally.blended > 0 && tally.touching == tally.pixels && tally.blended * 4 >= tally.pixels * 3) {
      fringes.emplace_back(found->first, tally);
    }
  }
  if (fringes.empty()) return;
  const int r = region_index(region);
  std::vector<bool> marked(survey.entries.size(), false);
  for (size_t n = 0; n < fringes.size(); ++n) {
    for (size_t i = 1; i < survey.entries.size(); ++i) marked[i] = marked[i] || survey.entries[i].color == fringes[n].first;
    if (n >= kSummaryLines && !run.list_all) continue;
    const Tally &tally = fringes[n].second;
    const Place p = place_of(run, region, tally.first_x, tally.first_y);
    Finding &f = add_at(run, Severity::kWarning, "fringe-colour", p, r,
                        format_text("%s: %s (%s, %s) lies between the transparent colour %s and %s where they meet: "
                                    "anti-aliasing against the transparent colour shows on the console as a solid "
                                    "halo; paint such pixels %s or transparent",
                                    region.name, color_text(fringes[n].first).c_str(), cell_text(p).c_str(),
                                    pixel_count_text(tally.pixels).c_str(), color_text(t).c_str(),
                                    color_text(tally.partner).c_str(), color_text(tally.partner).c_str()));
    f.colors = {fringes[n].first, t, tally.partner};
    f.numbers = {{"pixels", tally.pixels}};
  }
  if (fringes.size() > kSummaryLines && !run.list_all) {
    add_file_finding(run, Severity::kWarning, "more-fringe-colours", region_image(run, region),
                     format_text("%s: %d more fringe colours; --all lists every one", region.name,
                                 static_cast<int>(fringes.size() - kSummaryLines)))
        .region = r;
  }
  mark_entries(run, region, survey, marked, Severity::kWarning);
}

// Which of unify_backdrop's cases the compile took, and what it left at
// entry 0 of the two background palettes.
void report_backdrop(CheckRun &run, const RunEvent &decision, const RegionSurvey &outer, const RegionSurvey &inner) {
  const SkinBuild &build = run.build;
  // The surveys hold the sets as gathered, before the backdrop was shared.
  const int n = outer.set.count, m = inner.set.count;
  const std::string outer_image = run.images[kBgKey].path;
  const std::string inner_image = run.images[run.inner_source].path;
  const Place inner_origin = place_of(run, kRegions[kInnerRegion], 0, 0);
  const uint32_t outer0 = outer.set.colors[0], inner0 = inner.set.colors[0];
  const std::string shared = color_text(build.outer_bg.colors[0]);
  switch (decision.backdrop) {
    case BackdropCase::kOuterHasRoom:
      add_file_finding(run, Severity::kNote, "backdrop", outer_image,
                  format_text("backdrop: the outer background has a free palette entry (%d of 16 used), so both "
                              "background palettes start with the inner background's colour %s (its pixel %d,%d) at "
                              "entry 0",
                              n, shared.c_str(), inner_origin.x, inner_origin.y));
      break;
    case BackdropCase::kInnerHasRoom:
      add_file_finding(run, Severity::kNote, "backdrop", inner_image,
                  format_text("backdrop: the outer background is full (16 of 16) and the inner background has a free "
                              "entry (%d of 16 used), so both background palettes start with the outer background's "
                              "colour %s (its pixel 0,0) at entry 0",
                              m, shared.c_str()));
      break;
    case BackdropCase::kShared: {
      size_t i = 0;
      while (i < inner.entries.size() && inner.entries[i].color != build.inner_bg.colors[0]) ++i;
      const Place p = place_of(run, kRegions[kInnerRegion], inner.entries[i].first_x, inner.entries[i].first_y);
      add_at(run, Severity::kNote, "backdrop", p, kInnerRegion,
                  format_text("backdrop: both background palettes are full (16 and 16); %s, first seen here, is in "
                              "both and becomes entry 0 of both",
                              shared.c_str()));
      break;
    }
    case BackdropCase::kNoSharedColor: {
      const int pixels = inner.entries[0].pixels;
      add_at(run, Severity::kWarning, "backdrop-not-shared", inner_origin, kInnerRegion,
                  format_text("%s Both background palettes are full (16 and 16) and share no colour, so on the "
                              "console the inner background's %s (its entry 0: this pixel and %d more) shows as the "
                              "outer background's entry 0, %s; to fix it, use one colour in both, e.g. paint one of "
                              "the inner background's colours with a colour of the frame",
                              decision.message.c_str(), color_text(inner0).c_str(), pixels - 1,
                              color_text(outer0).c_str()));
      std::vector<bool> marked(inner.entries.size(), false);
      marked[0] = true;
      mark_entries(run, kRegions[kInnerRegion], inner, marked, Severity::kWarning);
      break;
    }
  }
}

}  // namespace

void check_colors(CheckRun &run) {
  const SkinBuild &build = run.build;
  if (!build.inner_background.empty()) run.inner_source = run.outcome.inner_from_background ? kBgKey : kInnerBgKey;
  // Failures of the stages between reading and gathering.
  for (const RunEvent &event : run.events) {
    if (event.kind == EventKind::kOutOfMemory) {
      add_file_finding(run, Severity::kError, "out-of-memory", run.description_path, event.message);
      note_failure(run, event.message);
    }
  }

  RegionSurvey surveys[kRegionCount];
  for (int r = 0; r < kRegionCount; ++r) {
    const SkinRegion &region = kRegions[r];
    surveys[r] = survey_region(run, region);
    if (!surveys[r].surveyed) continue;
    report_limit(run, region, surveys[r]);
    report_transparency(run, region, surveys[r]);
    report_same_console_color(run, region, surveys[r]);
    report_fringes(run, region, surveys[r]);
  }
  for (const RunEvent &event : run.events) {
    if (event.kind == EventKind::kBackdrop) report_backdrop(run, event, surveys[kOuterRegion], surveys[kInnerRegion]);
  }
}
