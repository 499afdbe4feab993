// The one table of the skin's regions and the playfield cells the game
// reads, with the names every program uses for them.
//
// The playfield image is a 16x10 grid of 12x12 cells. The tile sheet gathers
// the 48 cells the skin file holds, 16 to a row, in the game's order; the
// eight regions (two backgrounds, six groups of sheet cells) each get one
// palette. Region order is the order of gathering, of remapping and of the
// palettes in the skin file.
#pragma once

#include <cstdint>

#include "core/skin_build.h"

// A cell of the playfield image's 16x10 grid.
struct SheetCell {
  uint8_t column;
  uint8_t row;
};

constexpr int kGridColumns = 16;
constexpr int kGridRows = 10;
constexpr int kSheetCellCount = 48;
constexpr int kSheetCellsPerRow = 16;
// Cells 36 and 37 copy the top-left cell and belong to no region; the skin
// file packs them from the low four bits of each colour's blue channel.
constexpr int kFirstUnusedCell = 36;
constexpr int kLastUnusedCell = 37;
extern const SheetCell kSheetCells[kSheetCellCount];

enum RegionIndex {
  kOuterRegion,
  kInnerRegion,
  kHBlocksRegion,
  kRBlocksRegion,
  kBombRegion,
  kSweptRegion,
  kSweeperRegion,
  kDigitsRegion,
  kRegionCount
};

// One region: a rectangle of one of the build's images and the colour set
// (and palette) that serves it.
struct SkinRegion {
  const char *name;        // "outer background", "H blocks", "Bomb", ...
  const char *short_name;  // for narrow labels: "outer bg", "inner bg", ...
  PixelImage SkinBuild::*image;
  int left;
  int top;
  int width;
  int height;
  ColorSet SkinBuild::*set;
  bool sprite;             // starts with the transparent colour at entry 0
  bool hole;               // the inner area is not part of it (the frame)
  int first_cell;          // sheet cells first_cell..last_cell; -1 for backgrounds
  int last_cell;
  const char *overflow_message;  // dravik's message when a 17th entry is needed
};

inline constexpr SkinRegion kRegions[kRegionCount] = {
    {"outer background", "outer bg", &SkinBuild::background, 0, 0, kScreenW, kScreenH, &SkinBuild::outer_bg, false,
     true, -1, -1, "There are more than 16 colors in outer background.\n"},
    {"inner background", "inner bg", &SkinBuild::inner_background, 0, 0, kInnerW, kInnerH, &SkinBuild::inner_bg,
     false, false, -1, -1, "There are more than 16 colors in inner background.\n"},
    {"H blocks", "H blocks", &SkinBuild::tile_sheet, 0, 0, 192, 12, &SkinBuild::h_blocks, true, false, 0, 15,
     "There are more than 15 nontransparent colors in H blocks.\n"},
    {"R blocks", "R blocks", &SkinBuild::tile_sheet, 0, 12, 192, 12, &SkinBuild::r_blocks, true, false, 16, 31,
     "There are more than 15 nontransparent colors in R blocks.\n"},
    {"Bomb", "Bomb", &SkinBuild::tile_sheet, 0, 24, 12, 12, &SkinBuild::bomb, true, false, 32, 32,
     "There are more than 15 nontransparent colors in the Bomb.\n"},
    {"swept block", "swept block", &SkinBuild::tile_sheet, 12, 24, 12, 12, &SkinBuild::swept_block, true, false, 33, 33,
     "There are more than 15 nontransparent colors in the swept block.\n"},
    {"sweeper", "sweeper", &SkinBuild::tile_sheet, 24, 24, 24, 12, &SkinBuild::sweeper, true, false, 34, 35,
     "There are more than 15 nontransparent colors in the sweeper.\n"},
    {"digits", "digits", &SkinBuild::tile_sheet, 72, 24, 120, 12, &SkinBuild::digits, true, false, 38, 47,
     "There are more than 15 nontransparent colors in the digits.\n"},
};

// True for a pixel of the region's image that the region leaves out: the
// inner area, for the frame.
constexpr bool left_out_of(const SkinRegion &region, int x, int y) { return region.hole && in_inner_area(x, y); }

// The region (kHBlocksRegion..kDigitsRegion) of sheet cell `cell`, or -1 for
// the two unused cells.
int region_of_cell(int cell);

// What the game draws with sheet cell `cell`: "H block 5", "R block 0",
// "Bomb", "swept block", "sweeper, top", "sweeper, bottom", "digit 7" or
// "unused". Writes at most `size` bytes; returns `name`.
const char *cell_name(int cell, char *name, int size);

// The region's name as a file name takes it: lower case, a dash for each
// space ("outer-background", "h-blocks"). Writes at most `size` bytes;
// returns `stem`.
const char *region_file_stem(int region, char *stem, int size);

// The region a person names, or -1: its name or its file-name form, in
// any case, with spaces, dashes or underscores between the words ("H
// blocks", "h-blocks", "H_BLOCKS").
int region_named(const char *text);
