/*
 * Maps sheet cells to their source cells and regions, and regions to and from their names. The
 * lookups search or index kRegions, so its cell ranges and names decide the results. file_form
 * gives region_file_stem and region_named one spelling, so a stem that was not cut short leads
 * back to its region.
 */
#include "core/skin_regions.h"

#include <cstdio>

// Source cell (column, row) of each sheet cell. Cells 36 and 37 copy the
// top-left cell, whose pixel (0,0) is the transparent colour.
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

int region_of_cell(int cell) {
  // Starts past the backgrounds, whose range of -1 to -1 would otherwise claim cell -1. Cells 36
  // and 37 fall between the sweeper's 35 and the digits' 38.
  for (int r = kHBlocksRegion; r < kRegionCount; ++r) {
    if (cell >= kRegions[r].first_cell && cell <= kRegions[r].last_cell) return r;
  }
  return -1;
}

const char *cell_name(int cell, char *name, int size) {
  const int region = region_of_cell(cell);
  // Numbers restart in each region: cell 41 is 41 - 38, "digit 3".
  const int n = region < 0 ? 0 : cell - kRegions[region].first_cell;
  const size_t room = static_cast<size_t>(size);
  switch (region) {
    case kHBlocksRegion:
      std::snprintf(name, room, "H block %d", n);
      break;
    case kRBlocksRegion:
      std::snprintf(name, room, "R block %d", n);
      break;
    case kSweeperRegion:
      std::snprintf(name, room, "sweeper, %s", n == 0 ? "top" : "bottom");
      break;
    case kDigitsRegion:
      std::snprintf(name, room, "digit %d", n);
      break;
    case -1:
      std::snprintf(name, room, "unused");
      break;
    default:
      std::snprintf(name, room, "%s", kRegions[region].name);
      break;
  }
  return name;
}

namespace {

char file_form(char c) {
  if (c == ' ' || c == '_') return '-';
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

const char *region_file_stem(int region, char *stem, int size) {
  int n = 0;
  // Stops one byte early to leave room for the NUL; a longer name is cut.
  for (const char *p = kRegions[region].name; *p != '\0' && n + 1 < size; ++p) stem[n++] = file_form(*p);
  if (size > 0) stem[n] = '\0';
  return stem;
}

int region_named(const char *text) {
  for (int r = 0; r < kRegionCount; ++r) {
    const char *a = kRegions[r].name;
    const char *b = text;
    while (*a != '\0' && *b != '\0' && file_form(*a) == file_form(*b)) ++a, ++b;
    // Both must end together, so a mere prefix such as "H" matches nothing.
    if (*a == '\0' && *b == '\0') return r;
  }
  return -1;
}
