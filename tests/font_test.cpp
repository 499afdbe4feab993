// The bitmap font and draw_text: every glyph is visible and unlike every
// other, bytes outside printable ASCII show the hollow box, and drawing sets
// exactly the font's pixels, clipped at every edge, leaving the rest alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/pixel_image.h"
#include "draw/text.h"

namespace {

// Pixel (col, row) of the glyph for `c`, read one bit at a time so that the
// check does not share draw_text's masks.
bool glyph_pixel(unsigned char c, int col, int row) {
  return ((glyph_rows(c)[row] >> (kGlyphW - 1 - col)) & 1u) != 0;
}

bool same_rows(const uint8_t *a, const uint8_t *b) {
  return std::memcmp(a, b, kGlyphH) == 0;
}

int pixel_count(unsigned char c) {
  int count = 0;
  for (int row = 0; row < kGlyphH; ++row) {
    for (int col = 0; col < kGlyphW; ++col) count += glyph_pixel(c, col, row) ? 1 : 0;
  }
  return count;
}

std::string shown(unsigned char c) {
  char text[16];
  if (c >= kFirstGlyph && c <= kLastGlyph) {
    std::snprintf(text, sizeof text, "'%c' (0x%02X)", c, c);
  } else {
    std::snprintf(text, sizeof text, "0x%02X", c);
  }
  return text;
}

const unsigned char kOutsideBytes[] = {0x00, 0x01, 0x0A, 0x1B, 0x1F, 0x7F, 0x80, 0xA0, 0xFF};

TEST(FontGlyphs, SpaceIsBlankAndEveryOtherPrintableGlyphHasPixels) {
  EXPECT_EQ(pixel_count(' '), 0);
  for (int c = kFirstGlyph + 1; c <= kLastGlyph; ++c) {
    EXPECT_GT(pixel_count(static_cast<unsigned char>(c)), 0) << shown(static_cast<unsigned char>(c));
  }
}

TEST(FontGlyphs, PrintableGlyphsArePairwiseDistinct) {
  for (int a = kFirstGlyph; a <= kLastGlyph; ++a) {
    for (int b = a + 1; b <= kLastGlyph; ++b) {
      EXPECT_FALSE(same_rows(glyph_rows(static_cast<unsigned char>(a)), glyph_rows(static_cast<unsigned char>(b))))
          << shown(static_cast<unsigned char>(a)) << " and " << shown(static_cast<unsigned char>(b));
    }
  }
}

TEST(FontGlyphs, BytesOutsidePrintableAsciiGiveOneReplacementGlyph) {
  const uint8_t *box = glyph_rows(0xFF);
  for (unsigned char c : kOutsideBytes) {
    EXPECT_TRUE(same_rows(glyph_rows(c), box)) << shown(c);
  }
  for (int c = kFirstGlyph; c <= kLastGlyph; ++c) {
    EXPECT_FALSE(same_rows(glyph_rows(static_cast<unsigned char>(c)), box)) << shown(static_cast<unsigned char>(c));
  }
}

TEST(FontGlyphs, ReplacementGlyphIsAHollowBox) {
  // The bounding box of its pixels: the border is fully set, the inside clear.
  int left = kGlyphW, right = -1, top = kGlyphH, bottom = -1;
  for (int row = 0; row < kGlyphH; ++row) {
    for (int col = 0; col < kGlyphW; ++col) {
      if (!glyph_pixel(0x80, col, row)) continue;
      if (col < left) left = col;
      if (col > right) right = col;
      if (row < top) top = row;
      if (row > bottom) bottom = row;
    }
  }
  ASSERT_GE(right - left, 2) << "too narrow to be hollow";
  ASSERT_GE(bottom - top, 2) << "too low to be hollow";
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) {
      bool border = row == top || row == bottom || col == left || col == right;
      EXPECT_EQ(glyph_pixel(0x80, col, row), border) << "col " << col << " row " << row;
    }
  }
}

TEST(FontGlyphs, RightColumnIsBlankSoGlyphsNeverTouch) {
  for (int c = 0; c < 256; ++c) {
    for (int row = 0; row < kGlyphH; ++row) {
      EXPECT_FALSE(glyph_pixel(static_cast<unsigned char>(c), kGlyphW - 1, row))
          << shown(static_cast<unsigned char>(c)) << " row " << row;
    }
  }
}

TEST(FontGlyphs, OnlyDescendersAndLowMarksReachTheBottomRow) {
  const std::string low = "gjpqy,;_";
  for (int c = kFirstGlyph; c <= kLastGlyph; ++c) {
    bool reaches = glyph_rows(static_cast<unsigned char>(c))[kGlyphH - 1] != 0;
    bool allowed = low.find(static_cast<char>(c)) != std::string::npos;
    EXPECT_EQ(reaches, allowed) << shown(static_cast<unsigned char>(c));
  }
}

struct WidthCase {
  const char *text;
  int width;
};

TEST(TextWidth, EightPixelsAByte) {
  const WidthCase cases[] = {
      {"", 0}, {"A", 8}, {" ", 8}, {"Level 9", 56}, {"\x01\xff", 16}, {"Palette names", 104},
  };
  for (const WidthCase &c : cases) EXPECT_EQ(text_width(c.text), c.width) << '"' << c.text << '"';
}

// An image with guard cells just before and after its pixels, so that a
// write above the top row or below the bottom row shows up. Writes past the
// left or right edge land in a neighbouring row and show up as a wrong pixel.
constexpr int kGuardCells = 4096;
constexpr uint32_t kGuard = 0xDEADBEEFu;

struct GuardedImage {
  std::vector<uint32_t> cells;
  PixelImage image;

  GuardedImage(int width, int height)
      : cells(static_cast<size_t>(width) * static_cast<size_t>(height) + 2 * kGuardCells, kGuard) {
    image.width = width;
    image.height = height;
    image.pixels = cells.data() + kGuardCells;
    // A background that differs from pixel to pixel and never has alpha, so
    // that it can neither match the text colour nor be restored by chance.
    for (int i = 0; i < width * height; ++i) {
      image.pixels[i] = make_rgb(static_cast<unsigned>(i * 37), static_cast<unsigned>(i * 11 + 5),
                                 static_cast<unsigned>(i / 7));
    }
  }
  ~GuardedImage() { image.pixels = nullptr; }  // the cells own the memory
  GuardedImage(const GuardedImage &) = delete;
  GuardedImage &operator=(const GuardedImage &) = delete;

  bool guards_intact() const {
    size_t after = kGuardCells + static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    for (size_t i = 0; i < kGuardCells; ++i) {
      if (cells[i] != kGuard || cells[after + i] != kGuard) return false;
    }
    return true;
  }
};

constexpr uint32_t kInk = make_rgba(250, 40, 10, 255);

struct DrawCase {
  const char *name;
  int width, height;  // of the image
  int x, y, scale;
  const char *text;
  bool draws;  // whether any pixel of the text lands in the image
};

// Whether the font puts ink at image pixel (px, py) for `text` drawn at
// (x, y): worked out from the glyph bits alone.
bool expected_ink(const DrawCase &c, int px, int py) {
  long long dx = static_cast<long long>(px) - c.x;
  long long dy = static_cast<long long>(py) - c.y;
  long long cell = static_cast<long long>(kGlyphW) * c.scale;
  if (dx < 0 || dy < 0 || dy >= static_cast<long long>(kGlyphH) * c.scale) return false;
  long long index = dx / cell;
  if (index >= static_cast<long long>(std::strlen(c.text))) return false;
  int col = static_cast<int>((dx % cell) / c.scale);
  int row = static_cast<int>(dy / c.scale);
  return glyph_pixel(static_cast<unsigned char>(c.text[index]), col, row);
}

TEST(DrawText, SetsExactlyTheGlyphPixelsClippedToTheImage) {
  const char *all =
      " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
  const DrawCase cases[] = {
      {"inside, scale 1", 120, 12, 3, 2, 1, "Speed 12, Lines!", true},
      {"every printable glyph, scale 1", 770, 10, 1, 1, 1, all, true},
      {"every printable glyph, scale 3", 2290, 26, 2, 1, 3, all, true},
      {"inside, scale 3", 110, 30, 5, 4, 3, "Ag0~", true},
      {"bytes outside ASCII, scale 2", 60, 20, 2, 2, 2, "\x80x\xff\x01", true},
      {"off the left edge", 40, 10, -13, 1, 1, "Clip", true},
      {"off the top edge, scale 3", 60, 20, 2, -5, 3, "gMy", true},
      {"off the right edge, scale 3", 50, 30, 20, 3, 3, "WIDE", true},
      {"off the bottom edge, scale 3", 60, 30, 1, 17, 3, "jgq", true},
      {"off all four edges, scale 3", 30, 14, -7, -6, 3, "MWB8", true},
      {"off the left and bottom, scale 1", 9, 5, -3, 1, 1, "Hi", true},
      {"entirely left", 40, 20, -33, 2, 1, "abcd", false},
      {"entirely above", 40, 20, 2, -24, 3, "abcd", false},
      {"entirely right", 40, 20, 40, 2, 1, "abcd", false},
      {"entirely below", 40, 20, 2, 20, 2, "abcd", false},
      {"far right, near the end of int", 40, 20, INT_MAX - 4, 0, 3, "abcd", false},
      {"far left, near the start of int", 40, 20, INT_MIN + 4, 0, 3, "abcd", false},
      {"far below", 40, 20, 0, INT_MAX - 2, 3, "abcd", false},
      {"far above", 40, 20, 0, INT_MIN + 2, 3, "abcd", false},
      {"empty text", 20, 10, 0, 0, 1, "", false},
  };
  for (const DrawCase &c : cases) {
    SCOPED_TRACE(c.name);
    GuardedImage g(c.width, c.height);
    std::vector<uint32_t> before(g.image.pixels, g.image.pixels + c.width * c.height);
    draw_text(g.image, c.x, c.y, c.text, kInk, c.scale);
    EXPECT_TRUE(g.guards_intact()) << "wrote outside the image";
    int wrong = 0, inked = 0;
    for (int py = 0; py < c.height; ++py) {
      for (int px = 0; px < c.width; ++px) {
        bool ink = expected_ink(c, px, py);
        inked += ink ? 1 : 0;
        uint32_t want = ink ? kInk : before[static_cast<size_t>(py) * c.width + px];
        if (g.image.at(px, py) != want && ++wrong <= 5) {
          ADD_FAILURE() << "pixel (" << px << ", " << py << ") is " << std::hex << g.image.at(px, py)
                        << ", expected " << want;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(inked > 0, c.draws) << "the case does not test what its name says";
  }
}

TEST(DrawText, ScaleBelowOneOrNoImageDrawsNothing) {
  for (int scale : {0, -1, -3}) {
    GuardedImage g(30, 12);
    std::vector<uint32_t> before(g.image.pixels, g.image.pixels + 30 * 12);
    draw_text(g.image, 1, 1, "Box", kInk, scale);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), g.image.pixels)) << "scale " << scale;
    EXPECT_TRUE(g.guards_intact()) << "scale " << scale;
  }
  PixelImage none;
  draw_text(none, 0, 0, "Box", kInk, 2);
  EXPECT_TRUE(none.empty());
}

}  // namespace
