// Colour sets: the distinct colours of each of the eight regions, the shared
// backdrop colour of the two background sets, and the rewriting of every
// region's pixels as indices into its set.
#pragma once

#include <cstdint>

#include "driver/skin_build.h"
#include "prepare/tile_sheet.h"

// One region: a rectangle of one of the build's bitmaps and the colour set
// that serves it. Table order is the order of gathering, of remapping and of
// the palettes in the skin file.
struct ColorRegion {
  const char *name;
  BITMAP *SkinBuild::*bitmap;
  int left;
  int top;
  int width;
  int height;
  ColorSet SkinBuild::*set;
  bool sprite;  // starts with the transparent colour at entry 0
  const char *overflow_message;
};

constexpr int kColorRegionCount = 8;

namespace detail {
constexpr ColorRegion sheet_region(const SheetRegion &r, const char *message) {
  return {r.noun, &SkinBuild::tile_sheet, r.left, r.top, r.width, r.height, r.set, true, message};
}
}  // namespace detail

inline constexpr ColorRegion kColorRegions[kColorRegionCount] = {
    {"outer background", &SkinBuild::background, 0, 0, kScreenW, kScreenH, &SkinBuild::outer_bg, false,
     "There are more than 16 colors in outer background.\n"},
    {"inner background", &SkinBuild::inner_background, 0, 0, kInnerW, kInnerH, &SkinBuild::inner_bg, false,
     "There are more than 16 colors in inner background.\n"},
    detail::sheet_region(kSheetRegions[0], "There are more than 15 nontransparent colors in H blocks.\n"),
    detail::sheet_region(kSheetRegions[1], "There are more than 15 nontransparent colors in R blocks.\n"),
    detail::sheet_region(kSheetRegions[2], "There are more than 15 nontransparent colors in the Bomb.\n"),
    detail::sheet_region(kSheetRegions[3], "There are more than 15 nontransparent colors in the swept block.\n"),
    detail::sheet_region(kSheetRegions[4], "There are more than 15 nontransparent colors in the sweeper.\n"),
    detail::sheet_region(kSheetRegions[5], "There are more than 15 nontransparent colors in the digits.\n"),
};

// Paints the background's inner area in the colour of its pixel (0,0), so
// that only the frame counts toward the outer background's colours.
void mask_inner_area(SkinBuild &build);

// Adds the colours of a rectangle that `colors` does not yet hold, in reading
// order, to the `count` entries in use. Returns the new count, or -1 at the
// first colour that would be a 17th entry.
int collect_colors(BITMAP *bitmap, uint32_t colors[kMaxColors], int left, int top, unsigned width,
                   unsigned height, unsigned count);

// The transparent colour: the playfield image's pixel (0,0).
uint32_t transparent_color(const SkinBuild &build);

// Fills the eight sets in table order. Returns 0, or -1 after reporting the
// first region that needs more than 16 entries.
int gather_color_sets(SkinBuild &build);

// Moves the lowest-placed colour of `first` that `second` also holds to
// entry 0 of both, swapping each set's old entry 0 into its place. Compares
// all 16 entries of both. Returns 0, or -1 when they share no colour.
int find_shared_color(uint32_t first[kMaxColors], uint32_t second[kMaxColors]);

// Gives outer_bg and inner_bg the same entry 0 wherever the colour limits
// allow it; warns when both are full and share no colour.
void unify_backdrop(SkinBuild &build);

// Rewrites a rectangle's pixels as the position of the first entry that
// matches them, 0 when none does.
void remap_to_indices(BITMAP *bitmap, const uint32_t colors[kMaxColors], int left, int top, unsigned width,
                      unsigned height, unsigned count);

// Remaps every region with its set.
void remap_color_sets(SkinBuild &build);
