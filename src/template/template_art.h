// The playfield template and its labelled guide: which cells of the 16x10
// playfield grid the game reads, and what each one is.
#pragma once

#include "core/pixel_image.h"
#include "core/skin_regions.h"

// What a playfield cell is used for.
enum class CellUse {
  kUnused,       // never read
  kTransparent,  // the top-left cell: its pixel (0,0) is the transparent colour
  kHBlock,
  kRBlock,
  kBomb,
  kSweptBlock,
  kSweeper,
  kDigit,
};

struct CellRole {
  CellUse use = CellUse::kUnused;
  int number = 0;  // block number, digit or sweeper part within its region
};

// Fills roles[row][column] for the whole grid from the tile sheet's cell
// table and regions.
void classify_cells(CellRole roles[kGridRows][kGridColumns]);

// Size of the guide picture.
constexpr int kGuideScale = 4;
constexpr int kGuideLeft = 28;  // grid origin in the guide
constexpr int kGuideTop = 30;
int guide_width();
int guide_height();

// Paints the 192x120 template into `image` (which must be that size): used cells filled in their region's tint with
// a darker rim (the top-left cell plain, so that its pixel (0,0) is the
// tint), unused cells plain grey.
void draw_template(PixelImage &image);

// Paints the guide (guide_width() by guide_height()): the template enlarged
// kGuideScale times at (kGuideLeft, kGuideTop) with grid lines, a label in
// every used cell, column and row numbers and a legend.
void draw_guide(PixelImage &image);
