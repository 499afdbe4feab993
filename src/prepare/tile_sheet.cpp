/*
 * Gathers the playfield cells that kSheetCells names into one newly created sheet image, in table
 * order and row after row.
 */
#include "prepare/tile_sheet.h"

#include "core/report.h"
#include "core/skin_regions.h"

int assemble_tile_sheet(SkinBuild &build) {
  // Exactly the 48 cells, every pixel written below: nothing to clear.
  constexpr int kSheetW = kSheetCellsPerRow * kCell, kSheetH = kSheetCellCount / kSheetCellsPerRow * kCell;
  if (allocate_image(build.tile_sheet, kSheetW, kSheetH) != 0) {
    CompileEvent event{EventKind::kOutOfMemory};
    event.message = "Not enough memory for playfield tiles\n";
    emit_event(build.run, event);
    return -1;
  }
  for (int i = 0; i < kSheetCellCount; ++i) {
    const SheetCell cell = kSheetCells[i];
    // The table counts in cells, so both ends are scaled to pixels; i = 17 lands in column 1, row
    // 1, at (12, 12).
    copy_rect(build.playfield, build.tile_sheet, cell.column * kCell, cell.row * kCell,
              (i % kSheetCellsPerRow) * kCell, (i / kSheetCellsPerRow) * kCell, kCell, kCell);
  }
  return 0;
}
