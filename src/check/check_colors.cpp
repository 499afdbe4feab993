// The colour limits of the eight regions and the shared backdrop colour,
// worked out with the compiler's own gathering rule, but without stopping at
// the first region that overflows, and with every place given in the image
// that the artist drew.

#include <allegro.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "check/check_run.h"
#include "driver/report.h"
#include "prepare/color_sets.h"
#include "prepare/pixels.h"
#include "prepare/tile_sheet.h"
#include "skinfile/color_convert.h"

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

Place place_of(const CheckRun &run, const ColorRegion &region, int bx, int by) {
  Place p;
  if (region.bitmap == &SkinBuild::background) {
    p.image = kBackgroundKey;
    p.x = bx;
    p.y = by;
  } else if (region.bitmap == &SkinBuild::inner_background) {
    p.image = run.inner_source;
    const bool offset = run.inner_source == kBackgroundKey || run.images[kInnerKey].trimmed;
    p.x = bx + (offset ? kInnerX : 0);
    p.y = by + (offset ? kInnerY : 0);
  } else {
    // A tile sheet pixel comes from one cell of the playfield image.
    p.image = kPlayfieldKey;
    p.sheet_cell = (by / kCell) * kSheetCellsPerRow + bx / kCell;
    const SheetCell cell = kSheetCells[p.sheet_cell];
    const int offset = run.images[kPlayfieldKey].trimmed ? kInnerX : 0;
    p.x = cell.column * kCell + bx % kCell + offset;
    p.y = cell.row * kCell + by % kCell + offset;
  }
  return p;
}

// What the game draws with a sheet cell.
std::string cell_name(int sheet_cell) {
  if (sheet_cell < 16) return format_text("H block %d", sheet_cell);
  if (sheet_cell < 32) return format_text("R block %d", sheet_cell - 16);
  if (sheet_cell == 32) return "Bomb";
  if (sheet_cell == 33) return "swept block";
  if (sheet_cell == 34) return "sweeper, top";
  if (sheet_cell == 35) return "sweeper, bottom";
  if (sheet_cell >= 38) return format_text("digit %d", sheet_cell - 38);
  return "unused";
}

std::string where_text(const CheckRun &run, const Place &p) {
  return pixel_place(run.images[p.image].path, p.x, p.y);
}

// ", cell (C,R), H block 5" for a sheet pixel, nothing otherwise.
std::string cell_text(const Place &p) {
  if (p.sheet_cell < 0) return "";
  const SheetCell cell = kSheetCells[p.sheet_cell];
  return format_text("cell (%d,%d), %s", cell.column, cell.row, cell_name(p.sheet_cell).c_str());
}

std::string region_image(const CheckRun &run, const ColorRegion &region) {
  if (region.bitmap == &SkinBuild::background) return run.images[kBackgroundKey].path;
  if (region.bitmap == &SkinBuild::inner_background) return run.images[run.inner_source].path;
  return run.images[kPlayfieldKey].path;
}

std::string region_title(const CheckRun &run, const ColorRegion &region) {
  if (region.bitmap == &SkinBuild::background) return "outer background (the frame around the inner area)";
  if (region.bitmap == &SkinBuild::inner_background && run.inner_source == kBackgroundKey) {
    return "inner background (the background's inner area, as no InnerBG is named)";
  }
  return region.name;
}

// Walks the rectangle in reading order. Each colour met for the first time
// goes through collect_colors, so the set holds exactly what dravik gathers;
// a colour that collect_colors refuses is past the limit and is kept apart.
RegionSurvey survey_region(CheckRun &run, const ColorRegion &region) {
  RegionSurvey survey;
  BITMAP *bitmap = run.build.*region.bitmap;
  if (bitmap == nullptr) return survey;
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
    const uint32_t *row = pixel_row(bitmap, region.top + y) + region.left;
    for (int x = 0; x < region.width; ++x) {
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
          const int count = collect_colors(bitmap, survey.set.colors, region.left + x, region.top + y, 1, 1,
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

void mark_entries(CheckRun &run, const ColorRegion &region, const RegionSurvey &survey,
                  const std::vector<bool> &marked, Severity severity) {
  for (int y = 0; y < region.height; ++y) {
    for (int x = 0; x < region.width; ++x) {
      const int index = survey.entry_of_pixel[static_cast<size_t>(y * region.width + x)];
      if (!marked[static_cast<size_t>(index)]) continue;
      const Place p = place_of(run, region, region.left + x, region.top + y);
      run.marks.push_back(Mark{p.image, p.x, p.y, severity});
    }
  }
}

std::string pixel_count_text(int pixels) { return format_text("%d pixel%s", pixels, pixels == 1 ? "" : "s"); }

void report_limit(CheckRun &run, const ColorRegion &region, const RegionSurvey &survey) {
  const std::string image = region_image(run, region);
  const std::string title = region_title(run, region);
  const int total = static_cast<int>(survey.entries.size());
  const std::string limit = region.sprite ? "16 (the transparent colour and 15 others)" : "16";
  if (total <= kMaxColors) {
    add_finding(run, Severity::kNote, image,
                region.sprite ? format_text("%s: %d of 16 colours: the transparent colour and %d other%s (at most 15)",
                                            title.c_str(), total, total - 1, total == 2 ? "" : "s")
                              : format_text("%s: %d of 16 colours", title.c_str(), total));
    return;
  }
  const std::string message = without_newline(region.overflow_message);
  add_finding(run, Severity::kError, image,
              format_text("%s: %d colours, %d more than the %s of a palette (dravik: \"%s\")", title.c_str(), total,
                          total - kMaxColors, limit.c_str(), message.c_str()));
  note_failure(run, message);
  std::vector<bool> marked(survey.entries.size(), false);
  for (size_t i = kMaxColors; i < survey.entries.size(); ++i) {
    const ColorEntry &entry = survey.entries[i];
    const Place p = place_of(run, region, region.left + entry.first_x, region.top + entry.first_y);
    std::string detail = cell_text(p);
    if (!detail.empty()) detail += "; ";
    add_finding(run, Severity::kError, where_text(run, p),
                format_text("%s: colour %d, %s, is past the limit (%sfirst of %s)", region.name,
                            static_cast<int>(i) + 1, color_text(entry.color).c_str(), detail.c_str(),
                            pixel_count_text(entry.pixels).c_str()));
    marked[i] = true;
  }
  mark_entries(run, region, survey, marked, Severity::kError);
}

// A sheet set holds the transparent colour whether or not its region shows
// it, so a region without it has one entry fewer for its own colours.
void report_transparency(CheckRun &run, const ColorRegion &region, const RegionSurvey &survey) {
  if (!region.sprite || survey.entries[0].pixels > 0) return;
  const Place first = place_of(run, region, region.left, region.top);
  // The transparent colour is the playfield's pixel (0,0) after any trim.
  const int origin = run.images[kPlayfieldKey].trimmed ? kInnerX : 0;
  // It only costs something when the region is short of entries.
  const bool over = survey.entries.size() > static_cast<size_t>(kMaxColors);
  add_finding(run, over ? Severity::kWarning : Severity::kNote, where_text(run, first),
              format_text("%s: the transparent colour %s (pixel %d,%d) never appears in the region's cells "
                          "(the first is %s), but still takes palette entry 0: 15 entries are left for the region's own "
                          "colours",
                          region.name, color_text(survey.entries[0].color).c_str(), origin, origin,
                          cell_text(first).c_str()));
}

// Colours that the curve turns into one 15-bit colour spend two palette
// entries on what the console shows as one. The transparent entry of a sheet
// set is never shown, so it is left out.
void report_same_console_color(CheckRun &run, const ColorRegion &region, const RegionSurvey &survey) {
  std::unordered_map<uint16_t, size_t> first_with;
  std::vector<bool> marked(survey.entries.size(), false);
  bool any = false;
  for (size_t i = region.sprite ? 1 : 0; i < survey.entries.size(); ++i) {
    const ColorEntry &entry = survey.entries[i];
    const uint16_t console = convert_color(entry.color);
    auto found = first_with.find(console);
    if (found == first_with.end()) {
      first_with[console] = i;
      continue;
    }
    const ColorEntry &earlier = survey.entries[found->second];
    const Place here = place_of(run, region, region.left + entry.first_x, region.top + entry.first_y);
    const Place there = place_of(run, region, region.left + earlier.first_x, region.top + earlier.first_y);
    std::string detail = cell_text(here);
    if (!detail.empty()) detail = " (" + detail + ")";
    add_finding(run, Severity::kWarning, where_text(run, here),
                format_text("%s: %s%s and %s (first at %d,%d) both become the 15-bit colour 0x%04X: two palette "
                            "entries for one colour on the console",
                            region.name, color_text(entry.color).c_str(), detail.c_str(),
                            color_text(earlier.color).c_str(), there.x, there.y, console));
    marked[i] = true;
    any = true;
  }
  if (any) mark_entries(run, region, survey, marked, Severity::kWarning);
}

// Which of unify_backdrop's three cases applies and what it leaves at entry
// 0 of the two background palettes; unify_backdrop itself decides.
void report_backdrop(CheckRun &run, const RegionSurvey &outer, const RegionSurvey &inner) {
  SkinBuild &build = run.build;
  build.outer_bg = outer.set;
  build.inner_bg = inner.set;
  const int n = build.outer_bg.count, m = build.inner_bg.count;
  const std::string outer_image = run.images[kBackgroundKey].path;
  const std::string inner_image = run.images[run.inner_source].path;
  const Place inner_origin = place_of(run, kColorRegions[1], 0, 0);
  const uint32_t outer0 = build.outer_bg.colors[0], inner0 = build.inner_bg.colors[0];
  run.loose_messages.clear();
  unify_backdrop(build);
  const std::string shared = color_text(build.outer_bg.colors[0]);
  if (n < kMaxColors) {
    add_finding(run, Severity::kNote, outer_image,
                format_text("backdrop: the outer background has a free palette entry (%d of 16 used), so both "
                            "background palettes start with the inner background's colour %s (its pixel %d,%d) at "
                            "entry 0",
                            n, shared.c_str(), inner_origin.x, inner_origin.y));
  } else if (m < kMaxColors) {
    add_finding(run, Severity::kNote, inner_image,
                format_text("backdrop: the outer background is full (16 of 16) and the inner background has a free "
                            "entry (%d of 16 used), so both background palettes start with the outer background's "
                            "colour %s (its pixel 0,0) at entry 0",
                            m, shared.c_str()));
  } else if (build.outer_bg.colors[0] == build.inner_bg.colors[0]) {
    size_t i = 0;
    while (i < inner.entries.size() && inner.entries[i].color != build.inner_bg.colors[0]) ++i;
    const Place p = place_of(run, kColorRegions[1], inner.entries[i].first_x, inner.entries[i].first_y);
    add_finding(run, Severity::kNote, where_text(run, p),
                format_text("backdrop: both background palettes are full (16 and 16); %s, first seen here, is in "
                            "both and becomes entry 0 of both",
                            shared.c_str()));
  } else {
    std::string message;
    for (const std::string &m_text : run.loose_messages) message += without_newline(m_text);
    const int pixels = inner.entries[0].pixels;
    add_finding(run, Severity::kWarning, where_text(run, inner_origin),
                format_text("%s Both background palettes are full (16 and 16) and share no colour, so on the console "
                            "the inner background's %s (its entry 0: this pixel and %d more) shows as the outer "
                            "background's entry 0, %s; to fix it, use one colour in both, e.g. paint one of the "
                            "inner background's colours with a colour of the frame",
                            message.c_str(), color_text(inner0).c_str(), pixels - 1, color_text(outer0).c_str()));
    std::vector<bool> marked(inner.entries.size(), false);
    marked[0] = true;
    mark_entries(run, kColorRegions[1], inner, marked, Severity::kWarning);
  }
  run.loose_messages.clear();
}

void capture(void *context, const char *text, int length) {
  static_cast<CheckRun *>(context)->loose_messages.emplace_back(text, static_cast<size_t>(length));
}

}  // namespace

void check_colors(CheckRun &run) {
  SkinBuild &build = run.build;
  set_report_sink(capture, &run);
  if (build.background != nullptr) {
    run.background_as_drawn = create_bitmap(kScreenW, kScreenH);
    if (run.background_as_drawn != nullptr) blit(build.background, run.background_as_drawn, 0, 0, 0, 0, kScreenW, kScreenH);
  }
  // As in dravik: without InnerBG the inner background is the background's
  // inner area, taken before the mask paints over it.
  if (build.inner_background != nullptr) {
    run.inner_source = kInnerKey;
  } else if (build.background != nullptr && !run.images[kInnerKey].named) {
    build.inner_background = create_bitmap(kInnerW, kInnerH);
    if (build.inner_background != nullptr) {
      blit(build.background, build.inner_background, kInnerX, kInnerY, 0, 0, kInnerW, kInnerH);
      run.inner_source = kBackgroundKey;
    }
  }
  if (build.background != nullptr) mask_inner_area(build);
  if (build.playfield != nullptr) assemble_tile_sheet(build);
  set_report_sink(nullptr, nullptr);
  for (const std::string &message : run.loose_messages) {
    add_finding(run, Severity::kError, run.description_path, without_newline(message));
    note_failure(run, without_newline(message));
  }
  run.loose_messages.clear();

  RegionSurvey surveys[kColorRegionCount];
  for (int r = 0; r < kColorRegionCount; ++r) {
    const ColorRegion &region = kColorRegions[r];
    surveys[r] = survey_region(run, region);
    if (!surveys[r].surveyed) continue;
    report_limit(run, region, surveys[r]);
    report_transparency(run, region, surveys[r]);
    report_same_console_color(run, region, surveys[r]);
  }
  const RegionSurvey &outer = surveys[0], &inner = surveys[1];
  if (outer.surveyed && inner.surveyed && outer.entries.size() <= kMaxColors && inner.entries.size() <= kMaxColors) {
    set_report_sink(capture, &run);
    report_backdrop(run, outer, inner);
    set_report_sink(nullptr, nullptr);
  }
}
