/*
 * Checks the narrowing of colour channels from 8 to 5 bits at three depths: single values,
 * palettes packed to two bytes per colour, and the table printed in the guide. Single values are
 * held against fixed edges and a separate reference from the test support code. The palette tests
 * rest on the same curve and add byte order and buffer bounds. The tests share no state, so their
 * order does not matter.
 */
#include "skinfile/color_convert.h"

#include <gtest/gtest.h>

#include "core/pixel_image.h"
#include "support/test_support.h"

namespace {

using testing_support::Rgb;

TEST(BrightenComponent, EdgesOfTheCurve) {
  for (unsigned v = 1; v <= 3; ++v) EXPECT_EQ(brighten_component(v), 1u) << v;
  for (unsigned v = 246; v <= 255; ++v) EXPECT_EQ(brighten_component(v), 31u) << v;
  unsigned previous = 0;
  for (unsigned v = 0; v <= 255; ++v) {
    const unsigned r = brighten_component(v);
    EXPECT_GE(r, previous) << v;
    EXPECT_LE(r, 31u) << v;
    previous = r;
  }
}

TEST(BrightenComponent, AgreesWithTheFloatingPointCurve) {
  // Only red is set, and red fills the lowest five bits of the packed colour, so the whole 16-bit
  // value equals the converted component without masking.
  for (int v = 0; v <= 255; ++v) {
    const uint16_t expected = testing_support::expected_bgr555(Rgb{static_cast<uint8_t>(v), 0, 0});
    EXPECT_EQ(brighten_component(static_cast<unsigned>(v)), expected) << v;
  }
}

TEST(ConvertPalette, WorkedColours) {
  struct Case {
    int r, g, b;
    uint8_t low, high;
  };
  // A colour packs as red + 32 * green + 1024 * blue, low byte first. For 18, 52, 86 the levels
  // are 5, 10 and 14: 5 + 320 + 14336 = 0x3945, stored as 45 39.
  const Case cases[] = {
      {0, 0, 0, 0x00, 0x00},     {255, 255, 255, 0xFF, 0x7F}, {255, 0, 0, 0x1F, 0x00}, {0, 255, 0, 0xE0, 0x03},
      {0, 0, 255, 0x00, 0x7C},   {128, 128, 128, 0x73, 0x4E}, {18, 52, 86, 0x45, 0x39},
  };
  uint32_t colors[kMaxColors] = {};
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    colors[i] = make_rgb(cases[i].r, cases[i].g, cases[i].b);
  }
  uint8_t out[40];
  // The filler makes a write at offset 32, just past the sixteen colours, visible to the last
  // check.
  std::fill(out, out + sizeof out, 0xEE);
  EXPECT_EQ(convert_palette(colors, out), 32);
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    EXPECT_EQ(out[2 * i], cases[i].low) << i;
    EXPECT_EQ(out[2 * i + 1], cases[i].high) << i;
  }
  // Unused entries are zero and convert to 00 00; nothing beyond 32 bytes.
  for (int i = 7; i < 16; ++i) {
    EXPECT_EQ(out[2 * i], 0);
    EXPECT_EQ(out[2 * i + 1], 0);
  }
  EXPECT_EQ(out[32], 0xEE);
}

TEST(ConvertPalette, IgnoresTheTopByte) {
  const uint32_t plain = make_rgb(18, 52, 86);
  uint32_t colors[kMaxColors] = {plain, plain | 0xFF000000u, plain | 0x01000000u};
  uint8_t out[32];
  convert_palette(colors, out);
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(out[2 * i], 0x45);
    EXPECT_EQ(out[2 * i + 1], 0x39);
  }
  // No colour sets bit 15.
  colors[0] = 0xFFFFFFFFu;
  convert_palette(colors, out);
  EXPECT_EQ(out[1], 0x7F);
}

}  // namespace

// The guide's table of the curve is read back and held against the
// compiler's own conversion: each row's 8-bit values reach its level, the
// rows cover every value once, and the shown value is the console's.
#include <cstdio>
#include <fstream>
#include <string>

namespace {

TEST(GuideCurveTable, MatchesTheConversion) {
  std::ifstream guide(testing_support::source_path("docs/guide.md"));
  ASSERT_TRUE(guide.good());
  int next_value = 0, levels = 0;
  for (std::string line; std::getline(guide, line);) {
    // "| level | first to last | shown |" or "| level | value | shown |".
    int level_read = 0, first = 0, last = 0, shown = 0, end = 0;
    // %n is not counted in the result: without the closing bar sscanf still returns 4, but end
    // stays 0 and the length check below drops the line.
    if (std::sscanf(line.c_str(), "| %d | %d to %d | %d |%n", &level_read, &first, &last, &shown, &end) == 4) {
    } else if (std::sscanf(line.c_str(), "| %d | %d | %d |%n", &level_read, &first, &shown, &end) == 3) {
      last = first;
    } else {
      continue;
    }
    if (static_cast<size_t>(end) != line.size()) continue;
    const unsigned level = static_cast<unsigned>(level_read);
    EXPECT_EQ(level, static_cast<unsigned>(levels)) << line;
    // A gap or overlap between rows fails here: after a row "1 to 3" the next one must start at 4.
    EXPECT_EQ(first, next_value) << line;
    for (int v = first; v <= last; ++v) EXPECT_EQ(brighten_component(static_cast<unsigned>(v)), level) << line;
    EXPECT_EQ(static_cast<unsigned>(shown), widen_channel(level)) << line;
    next_value = last + 1;
    ++levels;
  }
  EXPECT_EQ(levels, 32);
  EXPECT_EQ(next_value, 256);
}

}  // namespace
