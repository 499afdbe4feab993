// Colour sets: the distinct colours of each of the eight regions, the shared
// backdrop colour of the two background sets, and the rewriting of every
// region's pixels as indices into its set.
#pragma once

#include <cstdint>

#include "core/skin_build.h"
#include "core/skin_regions.h"

// Adds the colours of a rectangle that `colors` does not yet hold, in reading
// order, to the `count` entries in use. Returns the new count, or -1 at the
// first colour that would be a 17th entry.
int collect_colors(const PixelImage &image, uint32_t colors[kMaxColors], int left, int top, unsigned width,
                   unsigned height, unsigned count);

// The transparent colour: the playfield image's pixel (0,0).
uint32_t transparent_color(const SkinBuild &build);

// Fills the set of region `region` (core/skin_regions.h) from its pixels in
// reading order; the outer background's set from the frame only, which is
// what the background with its inner area painted in its pixel (0,0) gives.
// With `rewrite`, every pixel of the region becomes its colour's position in
// the set in the same pass. Returns 0, or -1 after reporting that the region
// needs more than 16 entries.
int gather_region(SkinBuild &build, int region, bool rewrite);

// Moves the lowest-placed colour of `first` that `second` also holds to
// entry 0 of both, swapping each set's old entry 0 into its place. Compares
// all 16 entries of both. Returns 0, or -1 when they share no colour.
int find_shared_color(uint32_t first[kMaxColors], uint32_t second[kMaxColors]);

// Gives outer_bg and inner_bg the same entry 0 wherever the colour limits
// allow it, and reports which way it went (a warning when both are full and
// share no colour).
void unify_backdrop(SkinBuild &build);

// For each region, the palette index that each position written by
// gather_region stands for in the final set.
struct IndexMap {
  uint8_t index[kRegionCount][kMaxColors];
};

// After the backdrop is shared, maps the positions that gather_region wrote
// (positions in the sets as `gathered` held them) to the positions of the
// same colours in the final sets: the first position that holds the colour,
// as a search from position 0 finds it. The skin file is packed through
// this map, so the pixels need no second pass.
void index_map(const SkinBuild &build, const ColorSet gathered[kRegionCount], IndexMap &map);
