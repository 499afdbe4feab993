// The benchmark's worst-case skin: every colour region holds as many colours
// as it may, and no pixel has the colour of its left neighbour, so neither a
// short colour set nor a run of equal pixels makes any stage cheaper.
//
// Shared by the generator (dravik-bench-worst-case) and the test that checks
// dravik's output for this skin, so both see the same images.
#pragma once

#include <cstdint>

namespace worst_case {

constexpr int kBackgroundW = 240, kBackgroundH = 160;
constexpr int kInnerW = 192, kInnerH = 120;  // inner background and playfield
constexpr int kCellEdge = 12;

struct Rgb {
  uint8_t r, g, b;
};

enum class Picture { kBackground, kInner, kPlayfield };

// Palette position (0-15) of pixel (x, y) in a 16-colour pattern. Even x
// takes even positions and odd x odd ones, so neighbours in a row always
// differ, also where two playfield cells meet in a row of the tile sheet.
// Within any two rows of twelve pixels all sixteen positions appear, so every
// 12x12 cell, and every region built of cells, shows all sixteen colours.
// `shift` moves the pattern; position 0 is at (0, 0) when shift is 0.
inline int pattern_position(int x, int y, int shift) {
  return 2 * ((x / 2 + 3 * y + shift) % 8) + (x & 1);
}

// Sixteen distinct colours for each picture; no colour is in two pictures
// except that the background and the inner background share their
// position-15 colour, so the backdrop search has to look at every pair
// before it finds the one colour they have in common.
inline Rgb palette_color(Picture picture, int position) {
  const int p = position;
  switch (picture) {
    case Picture::kBackground:
      if (p == 15) break;
      return Rgb{static_cast<uint8_t>(16 * p + 3), static_cast<uint8_t>(200 - 9 * p), 40};
    case Picture::kInner:
      if (p == 15) break;
      return Rgb{90, static_cast<uint8_t>(16 * p + 5), static_cast<uint8_t>(250 - 11 * p)};
    case Picture::kPlayfield:
      return Rgb{static_cast<uint8_t>(255 - 13 * p), 140, static_cast<uint8_t>(16 * p + 1)};
  }
  return Rgb{7, 7, 7};  // the colour both backgrounds share
}

// Colour of pixel (x, y) of one of the three source images. Playfield cells
// start the pattern at different points, so the sheet's cells differ from
// one another; cell (0, 0) starts at 0, which makes the transparent colour
// (the playfield's pixel (0, 0)) palette position 0.
inline Rgb pixel_color(Picture picture, int x, int y) {
  int shift = 0;
  if (picture == Picture::kPlayfield) {
    const int column = x / kCellEdge, row = y / kCellEdge;
    shift = (5 * column + 3 * row) % 8;
    x %= kCellEdge;
    y %= kCellEdge;
  }
  return palette_color(picture, pattern_position(x, y, shift));
}

}  // namespace worst_case
