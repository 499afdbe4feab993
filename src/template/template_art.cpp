/*
 * Paints the plain playfield template and its enlarged guide into images the caller has already
 * made at the right size. One table ties each cell use to its sheet region, tint and legend line,
 * so the cells and the legend agree. Both drawings turn the sheet's cell and region tables into a
 * role for each grid place and take their colours from it. The guide draws the template small,
 * scales it up, then lays grid lines, labels and legend over it in that order.
 */
#include "template/template_art.h"

#include <cstdio>
#include <cstring>

#include "core/skin_build.h"
#include "draw/text.h"

namespace {

struct Rgb {
  int r, g, b;
};

// How each use is shown. Tints are light enough for black labels.
struct UseStyle {
  CellUse use;
  int region;  // the sheet region (core/skin_regions.h); -1 for the others
  Rgb tint;
  const char *legend;
};

// The order matters: the first entry is the fallback of style_of, and the legend lists the entries
// in this order, the first four in its left column and the rest in its right.
const UseStyle kStyles[] = {
    {CellUse::kUnused, -1, {200, 200, 200}, "never read: anything goes"},
    {CellUse::kTransparent, -1, {255, 0, 255}, "Trans: pixel (0,0) is the transparent colour"},
    {CellUse::kHBlock, kHBlocksRegion, {240, 128, 104}, "H blocks H0-H15: 15 colours + transparent"},
    {CellUse::kRBlock, kRBlocksRegion, {112, 160, 240}, "R blocks R0-R15: 15 colours + transparent"},
    {CellUse::kBomb, kBombRegion, {240, 208, 80}, "Bomb: 15 colours + transparent"},
    {CellUse::kSweptBlock, kSweptRegion, {128, 216, 128}, "Swept: swept block, 15 colours + transparent"},
    {CellUse::kSweeper, kSweeperRegion, {96, 216, 216}, "Sweep 1-2: sweeper, 15 colours + transparent"},
    {CellUse::kDigit, kDigitsRegion, {200, 160, 240}, "digits 0-9: 15 colours + transparent"},
};
constexpr int kStyleCount = static_cast<int>(sizeof kStyles / sizeof kStyles[0]);

const UseStyle &style_of(CellUse use) {
  for (const UseStyle &s : kStyles) {
    if (s.use == use) return s;
  }
  return kStyles[0];
}

uint32_t tint_color(CellUse use) {
  const Rgb c = style_of(use).tint;
  return make_rgb(c.r, c.g, c.b);
}

// The rim of a used cell: the tint at 60 percent.
uint32_t rim_color(CellUse use) {
  const Rgb c = style_of(use).tint;
  // Multiplying before dividing keeps the integer arithmetic from giving 0. The H block tint 240,
  // 128, 104 becomes 144, 76, 62.
  return make_rgb(c.r * 3 / 5, c.g * 3 / 5, c.b * 3 / 5);
}

const uint32_t kInk = make_rgb(0, 0, 0);

// Text centred on x, or ending at x.
void draw_centred(PixelImage &image, int x, int y, const char *text) {
  draw_text(image, x - text_width(text) / 2, y, text, kInk);
}
void draw_right(PixelImage &image, int x, int y, const char *text) {
  draw_text(image, x - text_width(text), y, text, kInk);
}

// Fills both buffers, each of `size` bytes. An empty line2 tells draw_guide to place a single
// line, so both are cleared first.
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
      // Roles count from 0 but the legend names the sweeper cells 1 and 2, so number 0 is shown as
      // 1.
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

// Grid places that no sheet cell names keep the default role set here. Where several sheet cells
// share a place, the last one decides its role.
void classify_cells(CellRole roles[kGridRows][kGridColumns]) {
  for (int r = 0; r < kGridRows; ++r) {
    for (int c = 0; c < kGridColumns; ++c) roles[r][c] = CellRole{};
  }
  for (int i = 0; i < kSheetCellCount; ++i) {
    CellRole role{CellUse::kTransparent, 0};  // sheet cells of no region copy the top-left cell
    const int region = region_of_cell(i);
    for (const UseStyle &s : kStyles) {
      // The test for region >= 0 must come first: -1 would match the styles without a region and
      // then index kRegions at -1. The number is the cell's place within its region, so the third
      // cell of a region gets 2.
      if (region >= 0 && s.region == region) role = CellRole{s.use, i - kRegions[region].first_cell};
    }
    const SheetCell cell = kSheetCells[i];
    roles[cell.row][cell.column] = role;
  }
}

int guide_width() { return kGuideLeft + kGridColumns * kGuideCell + 8; }
// The legend takes 4 rows of 14 pixels, 56 in all, with 4 more as the bottom margin.
int guide_height() { return kLegendTop + kLegendRows * kLegendLine + 4; }

void draw_template(PixelImage &image) {
  CellRole roles[kGridRows][kGridColumns];
  classify_cells(roles);
  for (int r = 0; r < kGridRows; ++r) {
    for (int c = 0; c < kGridColumns; ++c) {
      const CellUse use = roles[r][c].use;
      const int x = c * kCell, y = r * kCell;
      // These two uses get no rim. On the transparent cell a rim would darken pixel (0,0), the
      // very pixel that sets the transparent colour.
      if (use == CellUse::kUnused || use == CellUse::kTransparent) {
        fill_rect(image, x, y, kCell, kCell, tint_color(use));
      } else {
        fill_rect(image, x, y, kCell, kCell, rim_color(use));
        fill_rect(image, x + 1, y + 1, kCell - 2, kCell - 2, tint_color(use));
      }
    }
  }
}

// The image must be guide_width() by guide_height(), since the pixels are placed from the same
// constants.
void draw_guide(PixelImage &image) {
  const uint32_t white = make_rgb(255, 255, 255);
  const uint32_t grid = make_rgb(64, 64, 64);
  fill_rect(image, 0, 0, image.width, image.height, white);

  // The template itself, enlarged.
  PixelImage small;
  // If the small image cannot be made, the tints are left out and the rest of the guide is still
  // drawn on white.
  if (create_image(small, kInnerW, kInnerH) == 0) {
    draw_template(small);
    for (int y = 0; y < kInnerH * kGuideScale; ++y) {
      for (int x = 0; x < kInnerW * kGuideScale; ++x) {
        // Integer division repeats each template pixel as a square block of kGuideScale by
        // kGuideScale pixels.
        image.at(kGuideLeft + x, kGuideTop + y) = small.at(x / kGuideScale, y / kGuideScale);
      }
    }
  }

  draw_text(image, kGuideLeft, 4, "Playfield image: 16 x 10 cells of 12 x 12 pixels", kInk);
  for (int c = 0; c < kGridColumns; ++c) {
    char number[8];
    std::snprintf(number, sizeof number, "%d", c);
    draw_centred(image, kGuideLeft + c * kGuideCell + kGuideCell / 2, kGuideTop - 10, number);
  }
  for (int r = 0; r < kGridRows; ++r) {
    char number[8];
    std::snprintf(number, sizeof number, "%d", r);
    draw_right(image, kGuideLeft - 6, kGuideTop + r * kGuideCell + kGuideCell / 2 - 4, number);
  }

  // Grid lines between cells, then the labels.
  for (int c = 0; c <= kGridColumns; ++c) {
    // The closing line moves one pixel back so that it falls on the last pixel column of the grid,
    // not just outside it.
    const int x = kGuideLeft + c * kGuideCell - (c == kGridColumns ? 1 : 0);
    fill_rect(image, x, kGuideTop, 1, kGridRows * kGuideCell, grid);
  }
  for (int r = 0; r <= kGridRows; ++r) {
    const int y = kGuideTop + r * kGuideCell - (r == kGridRows ? 1 : 0);
    fill_rect(image, kGuideLeft, y, kGridColumns * kGuideCell, 1, grid);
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
        draw_centred(image, cx, cy - 4, line1);
      } else {
        // The two lines start 10 pixels apart, evenly about the cy - 4 where a single line starts.
        draw_centred(image, cx, cy - 9, line1);
        draw_centred(image, cx, cy + 1, line2);
      }
    }
  }

  // Legend: a swatch and a line for each use, in two columns.
  const int column_width = kGridColumns * kGuideCell / 2;
  for (int i = 0; i < kStyleCount; ++i) {
    // Entries 0 to 3 fill the left column and 4 to 7 the right. A ninth would start at the grid's
    // right edge, so more uses need more kLegendRows.
    const int x = kGuideLeft + (i / kLegendRows) * column_width;
    const int y = kLegendTop + (i % kLegendRows) * kLegendLine;
    fill_rect(image, x, y, 10, 10, grid);
    fill_rect(image, x + 1, y + 1, 8, 8, tint_color(kStyles[i].use));
    draw_text(image, x + 16, y + 1, kStyles[i].legend, kInk);
  }
}
