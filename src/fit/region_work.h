// One region while a skin is fitted: its pixels, what each pixel is, its
// shown colours by weight, and the entries chosen for it. The stages of
// fit_skin (fit_decisions, fit_regions, fit_backgrounds, map_pixels) share it.
#pragma once

#include <cstdint>
#include <vector>

#include "color/shown_color.h"
#include "compile/region_survey.h"
#include "core/pixel_image.h"
#include "core/skin_regions.h"
#include "fit/fit_context.h"
#include "fit/fit_skin.h"
#include "fit/palette_fit.h"
#include "fit/palette_rules.h"

constexpr uint32_t kRgbMask = 0xFFFFFF;
constexpr int kBackgroundEntries = 16;
constexpr int kSpriteEntries = 15;  // and the transparent colour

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
  std::vector<FeatureArea> features;  // of a region whose palette is chosen
  bool fits = false;
  std::vector<uint16_t> entries;
  std::vector<uint32_t> written;  // the 8-bit colour written for each entry
  RegionRules rules;              // colours asked for from outside
  std::vector<uint32_t> kept;     // kept 8-bit colours its art holds, written exactly
};

inline uint16_t shown_of(uint32_t c) { return convert_color(c & kRgbMask); }
inline int limit_of(int region) { return kRegions[region].sprite ? kSpriteEntries : kBackgroundEntries; }

// Decisions from what was drawn (fit_decisions.cpp), each from the one
// region survey that dravik-check reports from: the transparent colour,
// the pixels as the fitter reads them, the playfield's tile sheet and a
// region's survey on it, its anti-aliasing fringes, and the fringes left in
// the written playfield settled.
uint32_t transparent_colour_for(const PixelImage &playfield);
int take_pixels(const PixelImage &from, PixelImage &to, uint32_t transparent);
int sheet_of(const PixelImage &playfield, PixelImage &sheet);
int survey_work(const RegionWork &w, const PixelImage &sheet, uint32_t transparent, RegionSurvey &survey);
void mark_fringes(RegionWork &w, const RegionSurvey &survey);
int settle_fringes(PixelImage &playfield, uint32_t transparent, SkinFitReport &report);
void check_backgrounds_fit_together(RegionWork &outer, RegionWork &inner);

// A region's pixels and colours (fit_regions.cpp), each colour with its
// pixels and those of them in features.
void list_pixels(RegionWork &w);
int count_colors(FitContext &context, const PixelImage &image, const RegionWork &w, bool skip_transparent,
                 uint32_t transparent);
void gather_shown(FitContext &context, RegionWork &w);
// The feature each of the region's pixels lies in, or -1 (feature_areas.cpp),
// from each pixel's shown colour; returns how many features.
int find_features(FitContext &context, const RegionWork &w, const std::vector<uint16_t> &shown,
                  std::vector<int> &area_of);
std::vector<uint16_t> own_entries(const RegionWork &w);

// The palettes of the two backgrounds, which share their backdrop colour
// (fit_backgrounds.cpp).
void fit_backgrounds(FitContext &context, RegionWork &outer, RegionWork &inner);

// Colours asked for from outside (fit_asked.cpp): the region's share of
// the rules, the two backgrounds chosen under them, the 8-bit colour the
// rules name for an entry, and how many previous entries are entries again.
void take_rules(const FitColorRules &rules, uint32_t transparent, RegionWork &w, RegionFitReport &report);
void fit_backgrounds_with_rules(FitContext &context, RegionWork &outer, RegionWork &inner);
void asked_written(const FitColorRules &rules, const RegionWork &w, uint16_t entry, uint32_t transparent,
                   uint32_t &written);
void count_previous(const FitColorRules &rules, const RegionWork &w, RegionFitReport &report);

// Mapping (map_pixels.cpp): the colours of a region's opaque pixels as
// drawn that the console shows as a `wanted` colour (a table of 32768),
// each with that colour (shown << 32 | colour), sorted; the 8-bit colour written for an entry, from its users' drawn
// colours: the most common colour that the console shows as the entry
// (the lowest of equals), else the lowest that the curve maps to it (the
// highest, when the lowest is the transparent colour); and the region's
// pixels written as entries, with their dither, and measured.
std::vector<uint64_t> drawn_colors(const RegionWork &w, const std::vector<uint8_t> &wanted);
uint32_t written_color(uint16_t entry, const std::vector<const std::vector<uint64_t> *> &users, uint32_t transparent);
void map_region(FitContext &context, RegionWork &w, DitherMode dither, uint32_t transparent, RegionFitReport &report,
                PixelImage &out);
