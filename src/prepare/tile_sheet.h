// The tile sheet: the 48 playfield cells that the skin file holds, gathered
// 16 to a row in the game's order (core/skin_regions.h).
#pragma once

#include "core/skin_build.h"

// Creates `tile_sheet` (192x36) and copies the 48 cells of `playfield`
// into it. Returns 0, or -1 after reporting that it could not be created.
int assemble_tile_sheet(SkinBuild &build);
