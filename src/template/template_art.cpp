#include "template/template_art.h"

#include <allegro.h>

#include <cstdio>
#include <cstring>

#include "driver/skin_build.h"
#include "prepare/tile_sheet.h"

namespace {

struct Rgb {
  int r, g, b;
};

// How each use is shown. Tints are light enough for black labels.
struct UseStyle {
  CellUse use;
  ColorSet SkinBuild::*set;  // the sheet region's colour set; null for the others
  Rgb tint;
  const char *legend;
};

const UseStyle kStyles[] = {
    {CellUse::kUnused, nullptr, {200, 200, 200}, "never read: anything goes"},
    {CellUse::kTransparent, nullptr, {255, 0, 255}, "Trans: pixel (0,0) is the transparent colour"},
    {CellUse::kHBlock, &SkinBuild::h_blocks, {240, 128, 104}, "H blocks H0-H15: 15 colours + transparent"},
    {CellUse::kRBlock, &SkinBuild::r_blocks, {112, 160, 240}, "R blocks R0-R15: 15 colours + transparent"},
    {CellUse::kBomb, &SkinBuild::bomb, {240, 208, 80}, "Bomb: 15 colours + transparent"},
    {CellUse::kSweptBlock, &SkinBuild::swept_block, {128, 216, 128}, "Swept: swept block, 15 colours + transparent"},
    {CellUse::kSweeper, &SkinBuild::sweeper, {96, 216, 216}, "Sweep 1-2: sweeper, 15 colours + transparent"},
    {CellUse::kDigit, &SkinBuild::digits, {200, 160, 240}, "digits 0-9: 15 colours + transparent"},
};
constexpr int kStyleCount = static_cast<int>(sizeof kStyles / sizeof kStyles[0]);

const UseStyle &style_of(CellUse use) {
  for (const UseStyle &s : kStyles) {
    if (s.use == use) return s;
  }
  return kStyles[0];
}

int tint_color(CellUse use) {
  const Rgb c = style_of(use).tint;
  return makecol32(c.r, c.g, c.b);
}

// The rim of a used cell: the tint at 60 percent.
int rim_color(CellUse use) {
  const Rgb c = style_of(use).tint;
  return makecol32(c.r * 3 / 5, c.g * 3 / 5, c.b * 3 / 5);
}

const int kInk = 0x000000;  // makecol32(0, 0, 0) in any channel order

void label_of(const CellRole &role, char *line1, char *line2, size_t size) {
  line1[0] = line2[0] = '\0';
  switch (role.use) {
    case CellUse::kUnused:
      break;
    case CellUse::kTransparent:
      std::snprintf(line1, size, "Trans");
      std::snprintf(line2, size, "(0,0)");
      break;
    case CellUse::kHBlock:
      std::snprintf(line1, size, "H%d", role.number);
      break;
    case CellUse::kRBlock:
      std::snprintf(line1, size, "R%d", role.number);
      break;
    case CellUse::kBomb:
      std::snprintf(line1, size, "Bomb");
      break;
    case CellUse::kSweptBlock:
      std::snprintf(line1, size, "Swept");
      break;
    case CellUse::kSweeper:
      std::snprintf(line1, size, "Sweep");
      std::snprintf(line2, size, "%d", role.number + 1);
      break;
    case CellUse::kDigit:
      std::snprintf(line1, size, "%d", role.number);
      break;
  }
}

constexpr int kGuideCell = kCell * kGuideScale;
constexpr int kLegendRows = 4;
constexpr int kLegendLine = 14;
constexpr int kLegendTop = kGuideTop + kGridRows * kGuideCell + 10;

}  // namespace

void classify_cells(CellRole roles[kGridRows][kGridColumns]) {
  for (int r = 0; r < kGridRows; ++r) {
    for (int c = 0; c < kGridColumns; ++c) roles[r][c] = CellRole{};
  }
  for (int i = 0; i < kSheetCellCount; ++i) {
    CellRole role{CellUse::kTransparent, 0};  // sheet cells of no region copy the top-left cell
    for (const SheetRegion &region : kSheetRegions) {
      if (i < region.first_cell || i > region.last_cell) continue;
      for (const UseStyle &s : kStyles) {
        if (s.set != nullptr && s.set == region.set) role = CellRole{s.use, i - region.first_cell};
      }
    }
    const SheetCell cell = kSheetCells[i];
    roles[cell.row][cell.column] = role;
  }
}

int guide_width() { return kGuideLeft + kGridColumns * kGuideCell + 8; }
int guide_height() { return kLegendTop + kLegendRows * kLegendLine + 4; }

void draw_template(BITMAP *bitmap) {
  CellRole roles[kGridRows][kGridColumns];
  classify_cells(roles);
  for (int r = 0; r < kGridRows; ++r) {
    for (int c = 0; c < kGridColumns; ++c) {
      const CellUse use = roles[r][c].use;
      const int x = c * kCell, y = r * kCell;
      if (use == CellUse::kUnused || use == CellUse::kTransparent) {
        rectfill(bitmap, x, y, x + kCell - 1, y + kCell - 1, tint_color(use));
      } else {
        rectfill(bitmap, x, y, x + kCell - 1, y + kCell - 1, rim_color(use));
        rectfill(bitmap, x + 1, y + 1, x + kCell - 2, y + kCell - 2, tint_color(use));
      }
    }
  }
}

void draw_guide(BITMAP *bitmap) {
  const int white = makecol32(255, 255, 255);
  const int grid = makecol32(64, 64, 64);
  clear_to_color(bitmap, white);

  // The template itself, enlarged.
  BITMAP *small = create_bitmap_ex(32, kInnerW, kInnerH);
  if (small != nullptr) {
    draw_template(small);
    stretch_blit(small, bitmap, 0, 0, kInnerW, kInnerH, kGuideLeft, kGuideTop, kInnerW * kGuideScale,
                 kInnerH * kGuideScale);
    destroy_bitmap(small);
  }

  textout_ex(bitmap, font, "Playfield image: 16 x 10 cells of 12 x 12 pixels", kGuideLeft, 4, kInk, -1);
  for (int c = 0; c < kGridColumns; ++c) {
    char number[8];
    std::snprintf(number, sizeof number, "%d", c);
    textout_centre_ex(bitmap, font, number, kGuideLeft + c * kGuideCell + kGuideCell / 2, kGuideTop - 10, kInk,
                      -1);
  }
  for (int r = 0; r < kGridRows; ++r) {
    char number[8];
    std::snprintf(number, sizeof number, "%d", r);
    textout_right_ex(bitmap, font, number, kGuideLeft - 6, kGuideTop + r * kGuideCell + kGuideCell / 2 - 4, kInk,
                     -1);
  }

  // Grid lines between cells, then the labels.
  for (int c = 0; c <= kGridColumns; ++c) {
    const int x = kGuideLeft + c * kGuideCell - (c == kGridColumns ? 1 : 0);
    vline(bitmap, x, kGuideTop, kGuideTop + kGridRows * kGuideCell - 1, grid);
  }
  for (int r = 0; r <= kGridRows; ++r) {
    const int y = kGuideTop + r * kGuideCell - (r == kGridRows ? 1 : 0);
    hline(bitmap, kGuideLeft, y, kGuideLeft + kGridColumns * kGuideCell - 1, grid);
  }
  CellRole roles[kGridRows][kGridColumns];
  classify_cells(roles);
  for (int r = 0; r < kGridRows; ++r) {
    for (int c = 0; c < kGridColumns; ++c) {
      char line1[16], line2[16];
      label_of(roles[r][c], line1, line2, sizeof line1);
      const int cx = kGuideLeft + c * kGuideCell + kGuideCell / 2;
      const int cy = kGuideTop + r * kGuideCell + kGuideCell / 2;
      if (line2[0] == '\0') {
        textout_centre_ex(bitmap, font, line1, cx, cy - 4, kInk, -1);
      } else {
        textout_centre_ex(bitmap, font, line1, cx, cy - 9, kInk, -1);
        textout_centre_ex(bitmap, font, line2, cx, cy + 1, kInk, -1);
      }
    }
  }

  // Legend: a swatch and a line for each use, in two columns.
  const int column_width = kGridColumns * kGuideCell / 2;
  for (int i = 0; i < kStyleCount; ++i) {
    const int x = kGuideLeft + (i / kLegendRows) * column_width;
    const int y = kLegendTop + (i % kLegendRows) * kLegendLine;
    rectfill(bitmap, x, y, x + 9, y + 9, grid);
    rectfill(bitmap, x + 1, y + 1, x + 8, y + 8, tint_color(kStyles[i].use));
    textout_ex(bitmap, font, kStyles[i].legend, x + 16, y + 1, kInk, -1);
  }
}
