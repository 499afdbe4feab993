// Skin files written by the real dravik, decoded and checked against colours
// worked out from the fixture images through the colour curve.
#include <gtest/gtest.h>

#include "support/skin_fixture.h"

namespace {

using namespace testing_support;

constexpr Rgb kTransparent{255, 0, 255};

// A colour of its own for each k, distinct for k below 200.
Rgb distinct(int k, uint8_t blue = 200) {
  return Rgb{static_cast<uint8_t>(k + 1), static_cast<uint8_t>(255 - k), blue};
}

bool in_inner_area(int x, int y) { return x >= 32 && x < 224 && y >= 32 && y < 152; }

int cell_palette(int n) {
  if (n < 16) return 2;
  if (n < 32) return 3;
  if (n == 32) return 4;
  if (n == 33) return 5;
  if (n < 36) return 6;
  return 7;  // 38-47; 36 and 37 have none
}

// Every screen pixel shows the curve of its source colour through the
// palette of its tile, and every used cell pixel likewise; cells 36 and 37
// hold the low four bits of the blue channel.
void expect_round_trip(const SkinFixture &f, const DecodedSkin &skin) {
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 240; ++x) {
      const bool inner = in_inner_area(x, y);
      const Rgb source = inner ? inner_source(f, x - 32, y - 32) : f.background.at(x, y);
      const uint16_t shown = skin.palettes[inner ? 1 : 0][skin.background[y][x]];
      ASSERT_EQ(shown, expected_bgr555(source)) << "screen pixel " << x << "," << y;
    }
  }
  const Rgb transparent = f.playfield.at(0, 0);
  for (int n = 0; n < 48; ++n) {
    const CellSource cell = kExpectedCellSources[n];
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 12; ++x) {
        const Rgb source = f.playfield.at(cell.column * 12 + x, cell.row * 12 + y);
        const uint8_t index = skin.cells[n][y][x];
        if (n == 36 || n == 37) {
          ASSERT_EQ(index, source.b & 15) << "cell " << n << " pixel " << x << "," << y;
          continue;
        }
        ASSERT_EQ(skin.palettes[cell_palette(n)][index], expected_bgr555(source))
            << "cell " << n << " pixel " << x << "," << y;
        if (source == transparent) {
          ASSERT_EQ(index, 0) << "cell " << n << " pixel " << x << "," << y;
        }
      }
    }
  }
  for (int k = 2; k < 8; ++k) EXPECT_EQ(skin.palettes[k][0], expected_bgr555(transparent)) << "palette " << k;
}

// A playfield with a few colours in every region, and stray colours in
// cells the game never reads.
SkinFixture varied_fixture() {
  SkinFixture f;
  Image &pf = f.playfield;
  for (int n = 0; n < 48; ++n) {
    const CellSource c = kExpectedCellSources[n];
    if (n == 36 || n == 37) continue;
    // An outlined block: border, face and a dot, colours per region.
    const int region = cell_palette(n);
    pf.fill_rect(c.column * 12, c.row * 12, 12, 12, distinct(region * 3));
    pf.fill_rect(c.column * 12 + 1, c.row * 12 + 1, 10, 10, distinct(region * 3 + 1));
    pf.at(c.column * 12 + 5, c.row * 12 + 5) = distinct(region * 3 + 2);
    pf.at(c.column * 12 + 6, c.row * 12 + 6) = kTransparent;
  }
  // The top-left cell keeps the transparent colour at (0,0); its other
  // pixels differ in the low bits of red and blue.
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 12; ++x) {
      if (x == 0 && y == 0) continue;
      pf.at(x, y) = Rgb{static_cast<uint8_t>(0x40 | (15 - (x + y) % 16)), 0x11, static_cast<uint8_t>(0x30 | ((x + y) % 16))};
    }
  }
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 240; ++x) {
      if (!in_inner_area(x, y)) f.background.at(x, y) = distinct((x / 16 + y / 16) % 7, 10);
    }
  }
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 192; ++x) f.inner.at(x, y) = distinct((x / 12 + y / 12) % 9, 90);
  }
  return f;
}

TEST(CompileRoundTrip, NamedInnerBackground) {
  TempDir dir;
  const SkinFixture f = varied_fixture();
  DecodedSkin skin;
  const RunResult r = compile_fixture(dir, f, &skin);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  expect_round_trip(f, skin);
}

TEST(CompileRoundTrip, DefaultInnerBackgroundIsTheBackgroundsInnerAreaAsLoaded) {
  TempDir dir;
  SkinFixture f = varied_fixture();
  f.name_inner = false;
  for (int y = 32; y < 152; ++y) {
    for (int x = 32; x < 224; ++x) f.background.at(x, y) = distinct((x + y) % 5, 160);
  }
  DecodedSkin skin;
  ASSERT_EQ(compile_fixture(dir, f, &skin).status, 0);
  expect_round_trip(f, skin);
}

TEST(CompileRoundTrip, CellsTheGameNeverReadsChangeNothing) {
  TempDir dir_a, dir_b;
  SkinFixture f = varied_fixture();
  ASSERT_EQ(compile_fixture(dir_a, f).status, 0);
  // Columns 13-15, row 6 and the grid cells outside the table, in far more
  // colours than any region may hold.
  bool used[16][10] = {};
  for (const CellSource &c : kExpectedCellSources) used[c.column][c.row] = true;
  int k = 0;
  for (int row = 0; row < 10; ++row) {
    for (int column = 0; column < 16; ++column) {
      if (used[column][row]) continue;
      for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) f.playfield.at(column * 12 + x, row * 12 + y) = distinct(k++ % 190, 33);
      }
    }
  }
  ASSERT_EQ(compile_fixture(dir_b, f).status, 0);
  EXPECT_EQ(read_file(dir_a.file("out.Quilx")), read_file(dir_b.file("out.Quilx")));
}

// --- sharing the backdrop colour ---------------------------------------

// Paints the background so that its frame shows `count` colours in reading
// order, colour 0 at (0,0); its inner area gets other colours, which must
// not count.
void frame_colours(SkinFixture &f, int count, int first = 0) {
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 240; ++x) f.background.at(x, y) = distinct(first);
  }
  for (int i = 1; i < count; ++i) f.background.at(i, 0) = distinct(first + i);
  f.background.fill_rect(32, 32, 192, 120, Rgb{1, 2, 3});
  for (int i = 0; i < 40; ++i) f.background.at(40 + i, 40) = distinct(150 + i);
}

// Paints the inner background with `count` colours in reading order.
void inner_colours(SkinFixture &f, int count, int first) {
  f.inner = Image(192, 120, distinct(first));
  for (int i = 1; i < count; ++i) f.inner.at(i, 0) = distinct(first + i);
}

TEST(Backdrop, OuterBelowSixteenTakesTheInnerBackdropAtEntryZero) {
  TempDir dir;
  SkinFixture f;
  frame_colours(f, 5);
  inner_colours(f, 3, 100);
  DecodedSkin skin;
  ASSERT_EQ(compile_fixture(dir, f, &skin).status, 0);
  expect_round_trip(f, skin);
  EXPECT_EQ(skin.palettes[0][0], expected_bgr555(distinct(100)));
  EXPECT_EQ(skin.palettes[1][0], expected_bgr555(distinct(100)));
  for (int i = 1; i < 5; ++i) EXPECT_EQ(skin.palettes[0][i], expected_bgr555(distinct(i)));
  EXPECT_EQ(skin.palettes[0][5], expected_bgr555(distinct(0)));  // the old entry 0 moves to the end
  EXPECT_EQ(skin.palettes[0][6], 0);
  EXPECT_EQ(skin.background[0][0], 5);
  EXPECT_EQ(skin.background[159][239], 5);
}

TEST(Backdrop, EqualBackdropsLeaveTheColourTwiceAndPixelsTakeTheFirst) {
  TempDir dir;
  SkinFixture f;
  frame_colours(f, 5);
  inner_colours(f, 3, 0);  // inner backdrop equals the outer one
  DecodedSkin skin;
  ASSERT_EQ(compile_fixture(dir, f, &skin).status, 0);
  EXPECT_EQ(skin.palettes[0][0], expected_bgr555(distinct(0)));
  EXPECT_EQ(skin.palettes[0][5], expected_bgr555(distinct(0)));
  EXPECT_EQ(skin.background[0][0], 0);
  EXPECT_EQ(skin.background[159][239], 0);
}

TEST(Backdrop, FullOuterGivesItsBackdropToTheInnerSet) {
  TempDir dir;
  SkinFixture f;
  frame_colours(f, 16);
  inner_colours(f, 3, 100);
  DecodedSkin skin;
  ASSERT_EQ(compile_fixture(dir, f, &skin).status, 0);
  expect_round_trip(f, skin);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(skin.palettes[0][i], expected_bgr555(distinct(i))) << i;
  EXPECT_EQ(skin.palettes[1][0], expected_bgr555(distinct(0)));
  EXPECT_EQ(skin.palettes[1][1], expected_bgr555(distinct(101)));
  EXPECT_EQ(skin.palettes[1][2], expected_bgr555(distinct(102)));
  EXPECT_EQ(skin.palettes[1][3], expected_bgr555(distinct(100)));
  EXPECT_EQ(skin.background[32][32], 3);  // inner pixel (0,0)
}

TEST(Backdrop, BothFullShareTheLowestPlacedInnerColourThatOuterHolds) {
  TempDir dir;
  SkinFixture f;
  frame_colours(f, 16);                  // outer o_i = distinct(i)
  inner_colours(f, 16, 100);             // inner i_j = distinct(100 + j)
  f.inner.at(5, 0) = distinct(9);        // inner 5 = outer 9
  f.inner.at(7, 0) = distinct(2);        // inner 7 = outer 2: placed later, not chosen
  DecodedSkin skin;
  const RunResult r = compile_fixture(dir, f, &skin);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  expect_round_trip(f, skin);
  EXPECT_EQ(skin.palettes[0][0], expected_bgr555(distinct(9)));
  EXPECT_EQ(skin.palettes[1][0], expected_bgr555(distinct(9)));
  EXPECT_EQ(skin.palettes[0][9], expected_bgr555(distinct(0)));
  EXPECT_EQ(skin.palettes[1][5], expected_bgr555(distinct(100)));
  EXPECT_EQ(skin.palettes[1][7], expected_bgr555(distinct(2)));
}

TEST(Backdrop, BothFullSharingNothingWarnsAndStillWrites) {
  TempDir dir;
  SkinFixture f;
  frame_colours(f, 16);
  inner_colours(f, 16, 100);
  DecodedSkin skin;
  const RunResult r = compile_fixture(dir, f, &skin);
  EXPECT_EQ(r.out, "There are more than 31 colors in the background.\n");
  ASSERT_EQ(r.status, 0);
  expect_round_trip(f, skin);
  EXPECT_EQ(skin.palettes[0][0], expected_bgr555(distinct(0)));
  EXPECT_EQ(skin.palettes[1][0], expected_bgr555(distinct(100)));
}

// --- colour limits -------------------------------------------------------

struct LimitCase {
  const char *name;
  int column, row;  // a source cell of the region, or -1 for the two backgrounds
  const char *message;
};

// Gives a region `count` colours of its own (besides the transparent colour
// of a sheet region), or leaves its whole cell without the transparent
// colour when `cover` is set.
void region_colours(SkinFixture &f, const LimitCase &c, int count, bool cover) {
  if (c.column == -1) {
    frame_colours(f, count);
    return;
  }
  if (c.column == -2) {
    inner_colours(f, count, 100);
    return;
  }
  for (int i = 0; i < 144; ++i) {
    const int x = c.column * 12 + i % 12, y = c.row * 12 + i / 12;
    if (i < count) {
      f.playfield.at(x, y) = distinct(i, 77);
    } else if (cover) {
      f.playfield.at(x, y) = distinct(i % count, 77);
    }
  }
}

const LimitCase kLimitCases[] = {
    {"OuterBackground", -1, 0, "There are more than 16 colors in outer background.\n"},
    {"InnerBackground", -2, 0, "There are more than 16 colors in inner background.\n"},
    {"HBlocks", 2, 5, "There are more than 15 nontransparent colors in H blocks.\n"},
    {"RBlocks", 8, 9, "There are more than 15 nontransparent colors in R blocks.\n"},
    {"Bomb", 0, 9, "There are more than 15 nontransparent colors in the Bomb.\n"},
    {"SweptBlock", 11, 8, "There are more than 15 nontransparent colors in the swept block.\n"},
    {"Sweeper", 12, 1, "There are more than 15 nontransparent colors in the sweeper.\n"},
    {"Digits", 11, 0, "There are more than 15 nontransparent colors in the digits.\n"},
};

class ColourLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ColourLimitTest, SixteenEntriesPassASeventeenthFails) {
  const LimitCase &c = GetParam();
  const int limit = c.column < 0 ? 16 : 15;  // sheet regions also hold the transparent colour
  {
    TempDir dir;
    SkinFixture f;
    region_colours(f, c, limit, false);
    DecodedSkin skin;
    const RunResult r = compile_fixture(dir, f, &skin);
    EXPECT_EQ(r.status, 0) << r.out;
    if (r.status == 0) expect_round_trip(f, skin);
  }
  {
    TempDir dir;
    SkinFixture f;
    region_colours(f, c, limit + 1, false);
    write_file(dir.file("out.Quilx"), "an older skin");
    const RunResult r = compile_fixture(dir, f);
    EXPECT_EQ(r.out, c.message);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir.file("out.Quilx")), "an older skin");
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"bg.png", "inner.png", "out.Quilx", "pf.png", "skin.ini"}));
  }
  if (c.column >= 0) {
    // A cell that never shows the transparent colour still spends entry 0
    // on it: 16 colours of its own are one too many.
    TempDir dir;
    SkinFixture f;
    region_colours(f, c, 16, true);
    const RunResult r = compile_fixture(dir, f);
    EXPECT_EQ(r.out, c.message);
    EXPECT_EQ(r.status, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Regions, ColourLimitTest, ::testing::ValuesIn(kLimitCases),
                         [](const ::testing::TestParamInfo<LimitCase> &p) { return p.param.name; });

TEST(ColourLimits, TheFirstRegionInOrderDecides) {
  TempDir dir;
  SkinFixture f;
  region_colours(f, kLimitCases[7], 16, false);  // digits
  region_colours(f, kLimitCases[2], 16, false);  // H blocks
  const RunResult r = compile_fixture(dir, f);
  EXPECT_EQ(r.out, "There are more than 15 nontransparent colors in H blocks.\n");
  EXPECT_EQ(r.status, 1);
}

TEST(ColourLimits, FrameColoursOnlyInsideTheInnerAreaDoNotCount) {
  TempDir dir;
  SkinFixture f;
  frame_colours(f, 16);  // also paints 40 more colours inside the inner area
  DecodedSkin skin;
  ASSERT_EQ(compile_fixture(dir, f, &skin).status, 0);
  expect_round_trip(f, skin);
}

TEST(ColourLimits, SheetPositionsFollowFirstSight) {
  TempDir dir;
  SkinFixture f;
  // The Bomb cell: its first pixel is a new colour, then two more.
  f.playfield.at(0, 108) = distinct(50);
  f.playfield.at(1, 108) = distinct(51);
  f.playfield.at(0, 109) = distinct(52);
  DecodedSkin skin;
  ASSERT_EQ(compile_fixture(dir, f, &skin).status, 0);
  EXPECT_EQ(skin.palettes[4][0], expected_bgr555(kTransparent));
  EXPECT_EQ(skin.palettes[4][1], expected_bgr555(distinct(50)));
  EXPECT_EQ(skin.palettes[4][2], expected_bgr555(distinct(51)));
  EXPECT_EQ(skin.palettes[4][3], expected_bgr555(distinct(52)));
  EXPECT_EQ(skin.palettes[4][4], 0);
  EXPECT_EQ(skin.cells[32][0][0], 1);
  EXPECT_EQ(skin.cells[32][1][0], 3);
  EXPECT_EQ(skin.cells[32][11][11], 0);
}

// --- the settings block --------------------------------------------------

std::string settings_block(const std::string &file) { return file.substr(22912); }

TEST(SettingsBlock, DefaultsWhenNoKeyIsGiven) {
  TempDir dir;
  SkinFixture f;
  ASSERT_EQ(compile_fixture(dir, f).status, 0);
  const std::string expected = std::string(24, '\0') + std::string("\0\0\0\0\0\0\0\0\xBA\x07\x97\x07\x6B\x01\0\0", 16);
  EXPECT_EQ(settings_block(read_file(dir.file("out.Quilx"))), expected);
}

TEST(SettingsBlock, ValuesAndMusicNames) {
  struct Case {
    const char *settings;
    std::string block;
  };
  const Case cases[] = {
      {"Music=abc\nMusicBPM=120\nMusicLoopStart=-1\nMusicLoopLen=65537\nMoveFreq=440\nRotateFreq=64\nBlawkFreq=0\n",
       std::string("abc", 3) + std::string(21, '\0') +
           std::string("\x09\x25\x11\x00\xFF\xFF\x01\x00\xD7\x06\x00\x00\x00\x08\x00\x00", 16)},
      {"Music=abcdefghijklmnopqrstuvwx\n",
       std::string("abcdefghijklmnopqrstuvwx") + std::string("\0\0\0\0\0\0\0\0\xBA\x07\x97\x07\x6B\x01\0\0", 16)},
      {"Music=abcdefghijklmnopqrstuvwxyz0123\n",
       std::string("abcdefghijklmnopqrstuvwx") + std::string("\0\0\0\0\0\0\0\0\xBA\x07\x97\x07\x6B\x01\0\0", 16)},
  };
  for (const Case &c : cases) {
    TempDir dir;
    SkinFixture f;
    f.settings = c.settings;
    ASSERT_EQ(compile_fixture(dir, f).status, 0);
    EXPECT_EQ(settings_block(read_file(dir.file("out.Quilx"))), c.block) << c.settings;
  }
}

}  // namespace
