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
// (even x) pixel in bits 0-3 and the right pixel in bits 4-7.
#pragma once

#include <cstdint>

#include "driver/skin_build.h"

constexpr int kPalettesOffset = 0;
constexpr int kBackgroundTilesOffset = 256;
constexpr int kCellTilesOffset = 19456;
constexpr int kMusicNameOffset = 22912;
constexpr int kTempoOffset = 22936;
constexpr int kBackgroundTileBytes = 32;
constexpr int kCellTileBytes = 72;

// Packs a width x height rectangle of index pixels at 4 bits a pixel (the
// low four bits of each pixel value). Width must be even. Returns the number
// of bytes written, width * height / 2.
int pack_tiles_4bpp(BITMAP *bitmap, uint8_t *out, int x, int y, int width, int height);

// Writes the low 16 / all 32 bits of `value`, low byte first. Return 2 / 4.
int store_le16(uint32_t value, uint8_t *out);
int store_le32(uint32_t value, uint8_t *out);

// Lays the whole skin file out in build.image. Returns its length, 22952.
int build_skin_image(SkinBuild &build);
