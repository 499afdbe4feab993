// The preview picture: the screen as the console draws it, the 48 cells, the
// eight palettes and the settings, laid out at a fixed place each.
//
// Positions at scale 1, in picture pixels (one console pixel each); at scale
// N every one of them, and every pixel, is N times as large:
//
//   (0, 0)     the 240x160 screen
//   (0, 168)   the 48 cells, 16 to a row, cell n at
//              (14 * (n mod 16), 168 + 14 * (n div 16)): 12x12 with a gap of 2
//   (248, 0)   palette k (0-7) on row y = 10k: its number, then entry i as an
//              8x8 swatch at (260 + 10i, 10k), then its name
//   (248, 86)  the settings, one line every 10 pixels
//
// The whole picture is 576x212 at scale 1.
//
// Transparent pixels of a cell (index 0 of its sprite palette) show a
// checkerboard of 2x2 squares, counted from the cell's top-left corner: light
// where (x div 2 + y div 2) is even, dark where it is odd. The two unused
// cells show a grey cross. The checkerboard, the cross, the text and the
// picture's own background use greys that the console's widened colours
// never take (153, 204, 96, 224, 160, 32 are none of c * 8 + c / 4), so no
// skin colour can be mistaken for them.
#pragma once

#include "core/pixel_image.h"
#include "skinfile/skin_reader.h"

constexpr int kPreviewW = 576;
constexpr int kPreviewH = 212;

constexpr int kPreviewScreenX = 0;
constexpr int kPreviewScreenY = 0;
constexpr int kPreviewCellsX = 0;
constexpr int kPreviewCellsY = 168;
constexpr int kPreviewCellPitch = 14;
constexpr int kPreviewPanelX = 248;
constexpr int kPreviewPaletteRowPitch = 10;
constexpr int kPreviewSwatchX = 260;
constexpr int kPreviewSwatchPitch = 10;
constexpr int kPreviewSwatch = 8;
constexpr int kPreviewSettingsY = 86;
constexpr int kPreviewLinePitch = 10;

// The picture's own colours, as red, green, blue of one grey level each.
constexpr int kPreviewBackground = 32;
constexpr int kPreviewCheckerLight = 204;
constexpr int kPreviewCheckerDark = 153;
constexpr int kPreviewUnusedCross = 96;
constexpr int kPreviewText = 224;
constexpr int kPreviewLabel = 160;

// The preview's colours: the six greys above, then every colour of the
// skin's palettes once, at most 6 + 8 * 16.
struct PreviewPalette {
  uint32_t colors[256];
  int count = 0;
};

// Draws the whole picture of `skin` at scale 1 into `canvas`, which must be
// kPreviewW x kPreviewH, as the console draws a screen: every pixel an
// index into `palette`, which it fills (the PNG is written from the indices
// as they stand; color_preview turns them into colours).
void draw_preview(const SkinFile &skin, PixelImage &canvas, PreviewPalette &palette);

// Replaces every index of a picture drawn by draw_preview by its colour.
void color_preview(const PreviewPalette &palette, PixelImage &canvas);

// Enlarges an image by a whole factor, each pixel becoming a square of
// scale x scale, into `scaled`. Returns 0, or -1 when there is no memory.
int scale_image(const PixelImage &source, int scale, PixelImage &scaled);
