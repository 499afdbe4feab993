// The tile sheet: the 48 playfield cells that the skin file holds, gathered
// 16 to a row in the game's order, and its six colour regions.
#pragma once

#include <cstdint>

#include "driver/skin_build.h"

// A cell of the playfield image's 16x10 grid of 12x12 cells.
struct SheetCell {
  uint8_t column;
  uint8_t row;
};

constexpr int kSheetCellCount = 48;
constexpr int kSheetCellsPerRow = 16;
extern const SheetCell kSheetCells[kSheetCellCount];

// A rectangle of the tile sheet in pixels, the colour set that serves it and
// the noun that names it.
struct SheetRegion {
  int left;
  int top;
  int width;
  int height;
  ColorSet SkinBuild::*set;
  const char *noun;
  int first_cell;  // sheet cells first_cell..last_cell
  int last_cell;
};

constexpr int kSheetRegionCount = 6;
inline constexpr SheetRegion kSheetRegions[kSheetRegionCount] = {
    {0, 0, 192, 12, &SkinBuild::h_blocks, "H blocks", 0, 15},
    {0, 12, 192, 12, &SkinBuild::r_blocks, "R blocks", 16, 31},
    {0, 24, 12, 12, &SkinBuild::bomb, "Bomb", 32, 32},
    {12, 24, 12, 12, &SkinBuild::swept_block, "swept block", 33, 33},
    {24, 24, 24, 12, &SkinBuild::sweeper, "sweeper", 34, 35},
    {72, 24, 120, 12, &SkinBuild::digits, "digits", 38, 47},
};

// Creates `tile_sheet`, clears it and copies the 48 cells of `playfield`
// into it. Returns 0, or -1 after reporting that it could not be created.
int assemble_tile_sheet(SkinBuild &build);
