// The skin file: 22952 bytes that the game reads directly, with no header.
//
//   offset  size   content
//   0       256    8 palettes of 16 colours, 15-bit, little-endian:
//                  outer_bg, inner_bg, h_blocks, r_blocks, bomb,
//                  swept_block, sweeper, digits
//   256     19200  background, 600 tiles of 8x8 (30 across, 20 down), 32 bytes
//                  each; tiles in the inner area (columns 4-27, rows 4-18)
//                  index palette 1, the others palette 0
//   19456   3456   48 cell tiles of 12x12, 72 bytes each, sheet order:
//                  0-15 H blocks (palette 2), 16-31 R blocks (3), 32 Bomb (4),
//                  33 swept block (5), 34-35 sweeper (6), 36-37 unused,
//                  38-47 digits 0-9 (7)
//   22912   24     music name, NUL-padded, not terminated when 24 long
//   22936   4      tempo
//   22940   2      music loop start
//   22942   2      music loop length
//   22944   2      move sound frequency register
//   22946   2      rotate sound frequency register
//   22948   2      blawk sound frequency register
//   22950   2      reserved, 0
//
// Tiles are 4 bits a pixel, rows top to bottom; each byte holds the left
// (even x) pixel in bits 0-3 and the right pixel in bits 4-7. A 15-bit
// colour holds red in bits 0-4, green 5-9, blue 10-14. Every offset of the
// file is defined here and nowhere else.
#pragma once

#include "core/skin_build.h"
#include "core/skin_regions.h"

constexpr int kPaletteCount = 8;
constexpr int kPaletteBytes = 2 * kMaxColors;
constexpr int kBackgroundTilesPerRow = kScreenW / kTile;
constexpr int kBackgroundTileCount = kBackgroundTilesPerRow * (kScreenH / kTile);
constexpr int kBackgroundTileBytes = kTile * kTile / 2;
constexpr int kCellTileBytes = kCell * kCell / 2;

constexpr int kPalettesOffset = 0;
constexpr int kBackgroundTilesOffset = kPalettesOffset + kPaletteCount * kPaletteBytes;
constexpr int kCellTilesOffset = kBackgroundTilesOffset + kBackgroundTileCount * kBackgroundTileBytes;
constexpr int kMusicNameOffset = kCellTilesOffset + kSheetCellCount * kCellTileBytes;
constexpr int kTempoOffset = kMusicNameOffset + kMusicNameSize;
constexpr int kLoopStartOffset = kTempoOffset + 4;
constexpr int kLoopLengthOffset = kLoopStartOffset + 2;
constexpr int kMoveFreqOffset = kLoopLengthOffset + 2;
constexpr int kRotateFreqOffset = kMoveFreqOffset + 2;
constexpr int kBlawkFreqOffset = kRotateFreqOffset + 2;
constexpr int kReservedOffset = kBlawkFreqOffset + 2;
constexpr int kSkinFileEnd = kReservedOffset + 2;

static_assert(kBackgroundTilesOffset == 256 && kCellTilesOffset == 19456, "tile offsets");
static_assert(kMusicNameOffset == 22912 && kTempoOffset == 22936, "settings offsets");
static_assert(kBlawkFreqOffset == 22948 && kReservedOffset == 22950, "register offsets");
static_assert(kSkinFileEnd == kSkinFileSize, "the fields add up to the file");
static_assert(kRegionCount == kPaletteCount, "one palette a region");

// The palette of background tile column `column`, row `row`: 1 inside the
// inner area, which falls exactly on tile edges, 0 outside.
constexpr int background_tile_palette(int column, int row) {
  return column >= kInnerX / kTile && column < (kInnerX + kInnerW) / kTile && row >= kInnerY / kTile &&
                 row < (kInnerY + kInnerH) / kTile
             ? 1
             : 0;
}
