// The cell map's form, version 1:
//
//   {"format": "dravik cell map", "version": 1,
//    "image": {"width": 192, "height": 120}, "cell_size": 12,
//    "cells": [{"name": "H block 0", "sheet_cell": 0, "column": 6, "row": 4,
//               "x": 72, "y": 48, "width": 12, "height": 12,
//               "region": "H blocks", "palette": 2}, ...]}
//
// One entry for each sheet cell the game reads, in the skin file's order
// (H blocks, R blocks, Bomb, swept block, sweeper, digits), then the
// top-left cell, whose pixel (0,0) is the transparent colour: its region is
// null and its sheet_cell is that of its first copy (36). x and y are the
// cell's top-left pixel in the playfield image; column and row its place
// in the 16x10 grid. nlohmann-json writes it, so every string is escaped.

#include "template/cell_map.h"

#include <nlohmann/json.hpp>
#include <string>

#include "core/skin_regions.h"

namespace {

nlohmann::ordered_json cell_entry(const char *name, int sheet_cell, const SheetCell &cell, int region) {
  nlohmann::ordered_json entry = {{"name", name},
                          {"sheet_cell", sheet_cell},
                          {"column", cell.column},
                          {"row", cell.row},
                          {"x", cell.column * kCell},
                          {"y", cell.row * kCell},
                          {"width", kCell},
                          {"height", kCell}};
  entry["region"] = region < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(kRegions[region].name);
  entry["palette"] = region < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(region);
  return entry;
}

}  // namespace

std::string cell_map_json() {
  // One cell a line, so that the file reads as a table too.
  std::string cells;
  for (int cell = 0; cell < kSheetCellCount; ++cell) {
    const int region = region_of_cell(cell);
    if (region < 0) continue;
    char name[32];
    cells += "  " + cell_entry(cell_name(cell, name, sizeof name), cell, kSheetCells[cell], region).dump() + ",\n";
  }
  cells += "  " + cell_entry("transparent colour", kFirstUnusedCell, kSheetCells[kFirstUnusedCell], -1).dump() + "\n";
  const nlohmann::ordered_json image = {{"width", kInnerW}, {"height", kInnerH}};
  return "{\"format\": \"dravik cell map\", \"version\": 1, \"image\": " + image.dump() +
         ", \"cell_size\": " + std::to_string(kCell) + ",\n \"cells\": [\n" + cells + " ]}\n";
}
