#include "prepare/tile_sheet.h"

#include <allegro.h>

#include "driver/report.h"

// Source cell (column, row) of each sheet cell. Cells 36 and 37 copy the
// top-left cell, whose pixel (0,0) is the transparent colour; they belong to
// no region.
const SheetCell kSheetCells[kSheetCellCount] = {
    // H blocks 0-15
    {6, 4}, {4, 3}, {1, 3}, {3, 9}, {3, 1}, {3, 4}, {2, 5}, {3, 3},
    {2, 1}, {2, 7}, {2, 4}, {2, 3}, {3, 7}, {3, 2}, {2, 2}, {3, 8},
    // R blocks 16-31: H blocks 1-15 five columns to the right
    {1, 4}, {9, 3}, {6, 3}, {8, 9}, {8, 1}, {8, 4}, {7, 5}, {8, 3},
    {7, 1}, {7, 7}, {7, 4}, {7, 3}, {8, 7}, {8, 2}, {7, 2}, {8, 8},
    // Bomb, swept block, sweeper (two cells), two unused copies of (0,0)
    {0, 9}, {11, 8}, {12, 0}, {12, 1}, {0, 0}, {0, 0},
    // digits 0-9
    {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}, {11, 0},
};

int assemble_tile_sheet(SkinBuild &build) {
  build.tile_sheet = create_bitmap(kInnerW, kInnerH);
  if (build.tile_sheet == nullptr) {
    report("Not enough memory for playfield tiles\n");
    return -1;
  }
  clear_bitmap(build.tile_sheet);
  for (int i = 0; i < kSheetCellCount; ++i) {
    const SheetCell cell = kSheetCells[i];
    blit(build.playfield, build.tile_sheet, cell.column * kCell, cell.row * kCell,
         (i % kSheetCellsPerRow) * kCell, (i / kSheetCellsPerRow) * kCell, kCell, kCell);
  }
  return 0;
}
