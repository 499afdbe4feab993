// The colour limits of the eight regions and the shared backdrop colour. The
// compile (run to the end whatever fails) decides which regions overflow and
// how the backdrop is shared; the region survey (compile/region_survey.h)
// gives every colour of each region, its collisions and its fringes, by the
// same rules that dravik-fit decides by; here they are worded, and every
// place is given in the image that the artist drew.
//
// By default a region gets one or two lines and a note that holds for
// several regions is said once, so the output fits a screen whatever fails;
// --all lists every colour, collision and fringe.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "check/check_run.h"
#include "color/ciede2000.h"
#include "color/shown_color.h"
#include "compile/region_survey.h"
#include "core/skin_regions.h"
#include "prepare/color_sets.h"

namespace {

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

// The place of a survey colour's first pixel.
Place first_place(const CheckRun &run, const SkinRegion &region, const SurveyColor &c) {
  return place_of(run, region, c.first_x, c.first_y);
}

void mark_entries(CheckRun &run, const SkinRegion &region, const RegionSurvey &survey,
                  const std::vector<bool> &marked, Severity severity) {
  const uint16_t *entry = survey.entry_of_pixel.get();
  if (entry == nullptr) return;  // no picture is drawn
  for (int y = 0; y < region.height; ++y) {
    for (int x = 0; x < region.width; ++x, ++entry) {
      if (*entry == kNotInRegion || !marked[*entry]) continue;
      const Place p = place_of(run, region, region.left + x, region.top + y);
      run.marks.push_back(Mark{p.image, p.x, p.y, severity});
    }
  }
}

// "1 pixel", "2 pixels": a count with its noun in the right number.
std::string counted(long n, const char *noun) { return format_text("%ld %s%s", n, noun, n == 1 ? "" : "s"); }

std::string pixel_count_text(int pixels) { return counted(pixels, "pixel"); }

// "A", "A and B", "A, B and C".
std::string name_list(const std::vector<std::string> &names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// How many colours, collisions or fringes a summary line names.
constexpr size_t kNamedInSummary = 3;

int region_index(const SkinRegion &region) { return static_cast<int>(&region - kRegions); }

// The kept colour nearest to `color` as the console shows them, among the
// `keep` most used entries (indices into survey.colors).
size_t nearest_kept(const RegionSurvey &survey, const std::vector<size_t> &keep, uint32_t color, double &difference) {
  size_t best = keep.empty() ? 0 : keep[0];
  difference = 1e9;
  const LabColor lab = lab_of(shown_color(color));
  for (size_t k : keep) {
    const double d = ciede2000(lab, lab_of(shown_color(survey.colors[k].color)));
    if (d < difference) {
      difference = d;
      best = k;
    }
  }
  return best;
}

// " (cell (3,8), H block 15)" for a sheet pixel, nothing otherwise.
std::string cell_detail(const Place &p) {
  const std::string cell = cell_text(p);
  return cell.empty() ? "" : " (" + cell + ")";
}

// The colours of an over-limit region to let go, least used first: all but
// the most used that the palette holds. The transparent colour of a sheet
// region always stays.
void split_by_use(const SkinRegion &region, const RegionSurvey &survey, std::vector<size_t> &keep,
                  std::vector<size_t> &drop) {
  std::vector<size_t> order;
  for (size_t i = region.sprite ? 1 : 0; i < survey.colors.size(); ++i) order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return survey.colors[a].pixels > survey.colors[b].pixels; });
  const size_t room = static_cast<size_t>(region.sprite ? kMaxColors - 1 : kMaxColors);
  keep.assign(order.begin(), order.begin() + static_cast<long>(room));
  drop.assign(order.begin() + static_cast<long>(room), order.end());
  std::reverse(drop.begin(), drop.end());
}

// The summary's second line for a region over its limit: the least used
// colours, each with the kept colour it could merge into, and what else the
// region holds that --all would list.
void report_colors_to_drop(CheckRun &run, const SkinRegion &region, const RegionSurvey &survey,
                           std::vector<bool> &marked) {
  std::vector<size_t> keep, drop;
  split_by_use(region, survey, keep, drop);
  std::string named;
  std::vector<uint32_t> colors;
  for (size_t n = 0; n < drop.size() && n < kNamedInSummary; ++n) {
    const SurveyColor &c = survey.colors[drop[n]];
    double difference = 0;
    const SurveyColor &into = survey.colors[nearest_kept(survey, keep, c.color, difference)];
    const Place p = first_place(run, region, c);
    std::string where = cell_text(p);
    where = where.empty() ? "" : where + ", ";
    if (!named.empty()) named += "; ";
    named += format_text("%s (%s%s; nearest kept: %s, ΔE %.1f as the console shows them)", color_text(c.color).c_str(),
                         where.c_str(), pixel_count_text(c.pixels).c_str(), color_text(into.color).c_str(),
                         difference);
    colors.push_back(c.color);
    marked[drop[n]] = true;
  }
  std::string more;
  if (drop.size() > kNamedInSummary) more += format_text(" and %d more", static_cast<int>(drop.size() - kNamedInSummary));
  std::vector<std::string> also;
  if (!survey.fringes.empty()) also.push_back(counted(static_cast<long>(survey.fringes.size()), "fringe colour"));
  if (!survey.collisions.empty()) {
    also.push_back(counted(static_cast<long>(survey.collisions.size()), "colour") + " that the console shows as another");
  }
  std::string also_text = also.empty() ? "" : "; it also holds " + name_list(also);
  const bool listed_all = drop.size() <= kNamedInSummary && also.empty();
  const SurveyColor &first = survey.colors[drop[0]];
  Finding &f = add_at(run, Severity::kError, "colors-to-drop", first_place(run, region, first), region_index(region),
                      format_text("%s: %s too many; the least used: %s%s%s%s", region.name,
                                  counted(static_cast<long>(drop.size()), "colour").c_str(), named.c_str(), more.c_str(),
                                  also_text.c_str(), listed_all ? "" : "; --all lists every one"));
  f.colors = colors;
  f.numbers = {{"too_many", static_cast<long>(drop.size())},
               {"fringes", static_cast<long>(survey.fringes.size())},
               {"collisions", static_cast<long>(survey.collisions.size())}};
}

void report_limit(CheckRun &run, const SkinRegion &region, const RegionSurvey &survey) {
  const int r = region_index(region);
  const std::string image = region_image(run, region);
  const std::string title = region_title(run, region);
  const int total = static_cast<int>(survey.colors.size());
  const std::string limit = region.sprite ? "16 (the transparent colour and 15 others)" : "16";
  if (!survey.over_limit) {
    // In the summary a region with warnings is told by them alone.
    if (!run.list_all && (!survey.fringes.empty() || !survey.collisions.empty())) return;
    std::string text;
    if (!region.sprite) {
      text = format_text("%s: %d of 16 colours", title.c_str(), total);
    } else if (total == 1) {
      text = format_text("%s: 1 of 16 colours: the transparent colour alone (15 more fit)", title.c_str());
    } else {
      text = format_text("%s: %d of 16 colours: the transparent colour and %s (at most 15)", title.c_str(), total,
                         counted(total - 1, "other").c_str());
    }
    Finding &f = add_file_finding(run, Severity::kNote, "region-colors", image, text);
    f.region = r;
    f.numbers = {{"colors", total}, {"limit", kMaxColors}};
    return;
  }
  // The compile reported this region's overflow; its words are quoted.
  const std::string message = without_newline(region.overflow_message);
  Finding &over = add_file_finding(run, Severity::kError, "region-over-limit", image,
                                   format_text("%s: %d colours, %d more than the %s of a palette (dravik: \"%s\")",
                                               title.c_str(), total, total - kMaxColors, limit.c_str(),
                                               message.c_str()));
  over.region = r;
  over.numbers = {{"colors", total}, {"limit", kMaxColors}, {"over", total - kMaxColors}};
  note_failure(run, message);
  std::vector<bool> marked(survey.colors.size(), false);
  if (!run.list_all) {
    report_colors_to_drop(run, region, survey, marked);
  } else {
    // Every colour past the limit, in the order dravik meets them.
    for (size_t i = kMaxColors; i < survey.colors.size(); ++i) {
      const SurveyColor &c = survey.colors[i];
      const Place p = first_place(run, region, c);
      std::string detail = cell_text(p);
      if (!detail.empty()) detail += "; ";
      Finding &f = add_at(run, Severity::kError, "color-past-limit", p, r,
                          format_text("%s: colour %d, %s, is past the limit (%sfirst of %s)", region.name,
                                      static_cast<int>(i) + 1, color_text(c.color).c_str(), detail.c_str(),
                                      pixel_count_text(c.pixels).c_str()));
      f.colors = {c.color};
      f.numbers = {{"pixels", c.pixels}, {"position", static_cast<long>(i) + 1}};
      marked[i] = true;
    }
  }
  mark_entries(run, region, survey, marked, Severity::kError);
}

// "the transparent colour #FF00FF (pixel 0,0)", or, when that pixel is fully
// transparent and so has no colour, "the transparent colour (pixel 0,0,
// fully transparent)".
std::string transparent_text(const CheckRun &run, uint32_t transparent) {
  // The transparent colour is the playfield's pixel (0,0) after any trim.
  const int origin = run.images[kPfKey].trimmed ? kInnerX : 0;
  if (transparent == kTransparentPixel) {
    return format_text("the transparent colour (pixel %d,%d, fully transparent)", origin, origin);
  }
  return format_text("the transparent colour %s (pixel %d,%d)", color_text(transparent).c_str(), origin, origin);
}

// A sheet set holds the transparent colour whether or not its region shows
// it, so a region without it has one entry fewer for its own colours. Said
// once for all such regions: a warning for those short of entries, a note
// for the rest.
void report_transparency(CheckRun &run, const RegionSurvey surveys[kRegionCount]) {
  for (int pass = 0; pass < 2; ++pass) {
    const bool over = pass == 0;
    std::vector<std::string> names;
    int first = -1;
    for (int r = 0; r < kRegionCount; ++r) {
      const RegionSurvey &s = surveys[r];
      if (s.region < 0 || !kRegions[r].sprite || s.colors[0].pixels > 0 || s.over_limit != over) continue;
      names.push_back(kRegions[r].name);
      if (first < 0) first = r;
    }
    if (first < 0) continue;
    const SkinRegion &region = kRegions[first];
    const Place p = place_of(run, region, region.left, region.top);
    const uint32_t t = surveys[first].transparent;
    const std::string text =
        names.size() == 1
            ? format_text("%s: %s never appears in the region's cells (the first is %s), but still takes palette "
                          "entry 0: 15 entries are left for the region's own colours",
                          region.name, transparent_text(run, t).c_str(), cell_text(p).c_str())
            : format_text("%s: %s never appears in their cells (the first is %s), but still takes palette entry 0 of "
                          "each: 15 entries are left for each region's own colours",
                          name_list(names).c_str(), transparent_text(run, t).c_str(), cell_text(p).c_str());
    Finding &f = add_at(run, over ? Severity::kWarning : Severity::kNote, "transparent-color-unused", p, first, text);
    f.colors = {t};
    f.numbers = {{"regions", static_cast<long>(names.size())}};
  }
}

// Colours that the curve turns into one 15-bit colour spend two palette
// entries on what the console shows as one.
void report_same_console_color(CheckRun &run, const SkinRegion &region, const RegionSurvey &survey) {
  if (survey.collisions.empty() || (survey.over_limit && !run.list_all)) return;
  const int r = region_index(region);
  std::vector<bool> marked(survey.colors.size(), false);
  if (run.list_all) {
    for (const SurveyCollision &c : survey.collisions) {
      const SurveyColor &entry = survey.colors[static_cast<size_t>(c.entry)];
      const SurveyColor &earlier = survey.colors[static_cast<size_t>(c.earlier)];
      const Place here = first_place(run, region, entry);
      const Place there = first_place(run, region, earlier);
      Finding &f = add_at(run, Severity::kWarning, "same-console-color", here, r,
                          format_text("%s: %s%s and %s (first at %d,%d) both become the 15-bit colour 0x%04X: two "
                                      "palette entries for one colour on the console",
                                      region.name, color_text(entry.color).c_str(), cell_detail(here).c_str(),
                                      color_text(earlier.color).c_str(), there.x, there.y, entry.shown));
      f.colors = {entry.color, earlier.color};
      marked[static_cast<size_t>(c.entry)] = true;
    }
    mark_entries(run, region, survey, marked, Severity::kWarning);
    return;
  }
  // One line: the count, and the pairs that look most different as drawn,
  // the ones the artist most likely meant to keep apart.
  std::vector<std::pair<double, size_t>> apart;
  for (size_t i = 0; i < survey.collisions.size(); ++i) {
    const SurveyCollision &c = survey.collisions[i];
    apart.emplace_back(ciede2000(lab_of(survey.colors[static_cast<size_t>(c.entry)].color),
                                 lab_of(survey.colors[static_cast<size_t>(c.earlier)].color)),
                       i);
  }
  std::stable_sort(apart.begin(), apart.end(),
                   [](const std::pair<double, size_t> &a, const std::pair<double, size_t> &b) { return a.first > b.first; });
  std::string pairs;
  std::vector<uint32_t> colors;
  for (size_t n = 0; n < apart.size() && n < kNamedInSummary; ++n) {
    const SurveyCollision &c = survey.collisions[apart[n].second];
    const SurveyColor &entry = survey.colors[static_cast<size_t>(c.entry)];
    const SurveyColor &earlier = survey.colors[static_cast<size_t>(c.earlier)];
    if (!pairs.empty()) pairs += ", ";
    pairs += format_text("%s and %s (0x%04X)", color_text(entry.color).c_str(), color_text(earlier.color).c_str(),
                         entry.shown);
    colors.push_back(entry.color);
    colors.push_back(earlier.color);
    marked[static_cast<size_t>(c.entry)] = true;
  }
  const size_t count = survey.collisions.size();
  const SurveyColor &worst = survey.colors[static_cast<size_t>(survey.collisions[apart[0].second].entry)];
  Finding &f = add_at(run, Severity::kWarning, "same-console-color", first_place(run, region, worst), r,
                      format_text("%s: %s %s a 15-bit colour that another colour also becomes, spending palette "
                                  "entries on what the console shows as one; most apart as drawn: %s%s",
                                  region.name, counted(static_cast<long>(count), "colour").c_str(),
                                  count == 1 ? "becomes" : "become", pairs.c_str(),
                                  count > kNamedInSummary ? "; --all lists every one" : ""));
  f.colors = colors;
  f.numbers = {{"collisions", static_cast<long>(count)}};
  mark_entries(run, region, survey, marked, Severity::kWarning);
}

// Anti-aliasing against the transparent colour leaves blends of it and the
// art around every edge; each blend takes a palette entry and shows on the
// console as a solid halo. The survey holds the fringe rule.
void report_fringes(CheckRun &run, const SkinRegion &region, const RegionSurvey &survey) {
  if (survey.fringes.empty() || (survey.over_limit && !run.list_all)) return;
  const int r = region_index(region);
  const uint32_t t = survey.transparent;
  std::vector<bool> marked(survey.colors.size(), false);
  for (const SurveyFringe &fringe : survey.fringes) marked[static_cast<size_t>(fringe.entry)] = true;
  auto fringe_words = [&](const SurveyFringe &fringe, const Place &p) {
    const SurveyColor &c = survey.colors[static_cast<size_t>(fringe.entry)];
    const uint32_t partner = survey.colors[static_cast<size_t>(fringe.partner)].color;
    return format_text("%s (%s, %s) lies between the transparent colour %s and %s where they meet",
                       color_text(c.color).c_str(), cell_text(p).c_str(), pixel_count_text(c.pixels).c_str(),
                       color_text(t).c_str(), color_text(partner).c_str());
  };
  if (run.list_all || survey.fringes.size() == 1) {
    for (const SurveyFringe &fringe : survey.fringes) {
      const Place p = place_of(run, region, fringe.first_x, fringe.first_y);
      const uint32_t partner = survey.colors[static_cast<size_t>(fringe.partner)].color;
      Finding &f = add_at(run, Severity::kWarning, "fringe-color", p, r,
                          format_text("%s: %s: anti-aliasing against the transparent colour shows on the console as "
                                      "a solid halo; paint such pixels %s or transparent",
                                      region.name, fringe_words(fringe, p).c_str(), color_text(partner).c_str()));
      f.colors = {survey.colors[static_cast<size_t>(fringe.entry)].color, t, partner};
      f.numbers = {{"pixels", survey.colors[static_cast<size_t>(fringe.entry)].pixels}};
    }
  } else {
    const SurveyFringe &first = survey.fringes[0];
    const Place p = place_of(run, region, first.first_x, first.first_y);
    std::vector<uint32_t> colors;
    for (size_t n = 0; n < survey.fringes.size() && n < kNamedInSummary; ++n) {
      colors.push_back(survey.colors[static_cast<size_t>(survey.fringes[n].entry)].color);
    }
    Finding &f = add_at(run, Severity::kWarning, "fringe-color", p, r,
                        format_text("%s: %d fringe colours; the first, %s: anti-aliasing against the transparent "
                                    "colour shows on the console as a solid halo; paint such pixels in the colour "
                                    "they touch or transparent (dravik-fit does); --all lists every one",
                                    region.name, static_cast<int>(survey.fringes.size()),
                                    fringe_words(first, p).c_str()));
    f.colors = colors;
    f.numbers = {{"fringes", static_cast<long>(survey.fringes.size())}};
  }
  mark_entries(run, region, survey, marked, Severity::kWarning);
}

// Which of unify_backdrop's cases the compile took, and what it left at
// entry 0 of the two background palettes.
void report_backdrop(CheckRun &run, const RunEvent &decision, const RegionSurvey &outer, const RegionSurvey &inner) {
  const SkinBuild &build = run.build;
  // The surveys hold the sets as gathered, before the backdrop was shared.
  const int n = std::min(static_cast<int>(outer.colors.size()), kMaxColors);
  const int m = std::min(static_cast<int>(inner.colors.size()), kMaxColors);
  const std::string outer_image = run.images[kBgKey].path;
  const std::string inner_image = run.images[run.inner_source].path;
  const Place inner_origin = place_of(run, kRegions[kInnerRegion], 0, 0);
  const uint32_t outer0 = outer.colors[0].color, inner0 = inner.colors[0].color;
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
      while (i < inner.colors.size() && inner.colors[i].color != build.inner_bg.colors[0]) ++i;
      const Place p = first_place(run, kRegions[kInnerRegion], inner.colors[i]);
      add_at(run, Severity::kNote, "backdrop", p, kInnerRegion,
                  format_text("backdrop: both background palettes are full (16 and 16); %s, first seen here, is in "
                              "both and becomes entry 0 of both",
                              shared.c_str()));
      break;
    }
    case BackdropCase::kNoSharedColor: {
      const int pixels = inner.colors[0].pixels;
      add_at(run, Severity::kWarning, "backdrop-not-shared", inner_origin, kInnerRegion,
                  format_text("%s Both background palettes are full (16 and 16) and share no colour, so on the "
                              "console the inner background's %s (its entry 0: this pixel and %d more) shows as the "
                              "outer background's entry 0, %s; to fix it, use one colour in both, e.g. paint one of "
                              "the inner background's colours with a colour of the frame",
                              decision.message.c_str(), color_text(inner0).c_str(), pixels - 1,
                              color_text(outer0).c_str()));
      std::vector<bool> marked(inner.colors.size(), false);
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
  const uint32_t transparent = build.playfield.empty() ? 0 : transparent_color(build);
  for (int r = 0; r < kRegionCount; ++r) {
    const SkinRegion &region = kRegions[r];
    if (region.sprite && build.playfield.empty()) continue;
    // Each pixel's entry is needed only to mark the picture.
    if (survey_region(build.*region.image, r, transparent, surveys[r], run.draw_marks) != 0) continue;
    report_limit(run, region, surveys[r]);
    report_same_console_color(run, region, surveys[r]);
    report_fringes(run, region, surveys[r]);
  }
  report_transparency(run, surveys);
  for (const RunEvent &event : run.events) {
    if (event.kind == EventKind::kBackdrop) report_backdrop(run, event, surveys[kOuterRegion], surveys[kInnerRegion]);
  }
  for (int r = 0; r < kRegionCount; ++r) run.region_over_limit |= surveys[r].over_limit;
}

namespace {

// The text as a shell word: as it is when it holds only characters no shell
// treats specially, else in single quotes.
std::string shell_word(const std::string &text) {
  bool plain = !text.empty();
  for (char c : text) {
    plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      std::strchr("._/-+,:@%", c) != nullptr);
  }
  if (plain) return text;
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

void suggest_fit(CheckRun &run) {
  if (!run.region_over_limit && !run.background_wrong_size) return;
  const std::string &path = run.description_path;
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string folder = stem + "-fitted";
  std::string why;
  if (run.region_over_limit) why = "reduces every region to its limit";
  if (run.background_wrong_size) why += std::string(why.empty() ? "" : " and ") + "scales the background to its size";
  add_file_finding(run, Severity::kNote, "fit-command", path,
                   format_text("dravik-fit %s, in the colours the console shows: dravik-fit %s %s && cd %s && "
                               "dravik %s %s",
                               why.c_str(), shell_word(path).c_str(), shell_word(folder).c_str(),
                               shell_word(folder).c_str(), shell_word(name).c_str(), shell_word(stem + ".Quilx").c_str()));
}
