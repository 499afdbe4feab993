// The one build record that every stage of a compile works on, and the
// screen geometry the stages share.
#pragma once

#include <cstdint>

#include "core/pixel_image.h"
#include "core/run_context.h"

constexpr int kScreenW = 240;  // background and screen
constexpr int kScreenH = 160;
constexpr int kInnerW = 192;   // inner area, inner background, playfield, tile sheet
constexpr int kInnerH = 120;
constexpr int kInnerX = 32;    // inner area's top-left corner on the screen
constexpr int kInnerY = 32;
constexpr int kTile = 8;       // background tile edge
constexpr int kCell = 12;      // playfield cell edge

// True for screen pixel (x, y) of the inner area.
constexpr bool in_inner_area(int x, int y) {
  return x >= kInnerX && x < kInnerX + kInnerW && y >= kInnerY && y < kInnerY + kInnerH;
}

constexpr int kMaxColors = 16;
constexpr int kMusicNameSize = 24;
constexpr int kSkinFileSize = 22952;

constexpr int32_t kDefaultMoveFreq = 1978;
constexpr int32_t kDefaultRotateFreq = 1943;
constexpr int32_t kDefaultBlawkFreq = 363;

// Distinct colours of one region in order of first sight; an entry's position
// is the palette index its pixels are remapped to.
struct ColorSet {
  uint32_t colors[kMaxColors] = {};
  int count = 0;
};

struct SkinSettings {
  char music_name[kMusicNameSize + 1] = {};  // at most 24 bytes, NUL-padded
  uint32_t tempo = 0;
  int32_t loop_start = 0;
  int32_t loop_length = 0;
  int32_t move_freq = kDefaultMoveFreq;      // sound register values, not hertz
  int32_t rotate_freq = kDefaultRotateFreq;
  int32_t blawk_freq = kDefaultBlawkFreq;
};

// The skin file's bytes, laid out by build_skin_image.
struct SkinImage {
  uint8_t bytes[kSkinFileSize] = {};
};

// An empty PixelImage is an image the description has not (yet) named.
// Everything a compile keeps lives here, its run's context included, so two
// compiles in one process share nothing.
struct SkinBuild {
  PixelImage background;        // 240x160
  PixelImage inner_background;  // 192x120
  PixelImage playfield;         // 192x120
  PixelImage tile_sheet;        // 192x36, the 48 cells
  ColorSet outer_bg;
  ColorSet inner_bg;
  ColorSet h_blocks;
  ColorSet r_blocks;
  ColorSet bomb;
  ColorSet swept_block;
  ColorSet sweeper;
  ColorSet digits;
  SkinSettings settings;
  SkinImage image;
  RunContext run;
};
