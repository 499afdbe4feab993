// The region survey on small images built here: its colours in the
// compiler's order with first pixels and counts, its 15-bit collisions and
// its fringe rule, each worked out by hand from the pixels placed.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compile/region_survey.h"
#include "core/pixel_image.h"
#include "core/skin_regions.h"
#include "prepare/color_sets.h"
#include "support/test_support.h"

namespace {

constexpr uint32_t kKey = make_rgb(255, 0, 255);

PixelImage filled(int w, int h, uint32_t color) {
  PixelImage image;
  EXPECT_EQ(create_image(image, w, h), 0);
  fill_rect(image, 0, 0, w, h, color);
  return image;
}

TEST(RegionSurvey, ColoursComeInReadingOrderWithFirstPixelAndCountAndTheHoleLeftOut) {
  PixelImage bg = filled(240, 160, make_rgb(1, 2, 3));
  bg.at(5, 0) = make_rgb(9, 9, 9);
  bg.at(6, 0) = make_rgb(9, 9, 9);
  bg.at(0, 40) = make_rgb(200, 0, 0);
  bg.at(100, 100) = make_rgb(0, 200, 0);  // in the inner area: not the frame's
  RegionSurvey s;
  ASSERT_EQ(survey_region(bg, kOuterRegion, 0, s), 0);
  ASSERT_EQ(s.colors.size(), 3u);
  EXPECT_EQ(s.colors[0].color, make_rgb(1, 2, 3));
  EXPECT_EQ(s.colors[0].pixels, 240 * 160 - 192 * 120 - 3);
  EXPECT_EQ(s.colors[1].color, make_rgb(9, 9, 9));
  EXPECT_EQ(s.colors[1].first_x, 5);
  EXPECT_EQ(s.colors[1].first_y, 0);
  EXPECT_EQ(s.colors[1].pixels, 2);
  EXPECT_EQ(s.colors[2].first_x, 0);
  EXPECT_EQ(s.colors[2].first_y, 40);
  EXPECT_EQ(s.entry_of_pixel[static_cast<size_t>(100 * 240 + 100)], kNotInRegion);
  EXPECT_EQ(s.entry_of_pixel[5], 1);
  EXPECT_TRUE(s.fits_as_drawn);
}

// The survey's first 16 colours are the set the compiler gathers from the
// same rectangle.
TEST(RegionSurvey, ItsFirstSixteenColoursAreTheCompilersSet) {
  PixelImage inner = filled(192, 120, make_rgb(0, 0, 0));
  for (int k = 0; k < 20; ++k) inner.at(7 * k % 192, (5 * k) % 120) = make_rgb(10 * k + 5, 3 * k, 100);
  RegionSurvey s;
  ASSERT_EQ(survey_region(inner, kInnerRegion, 0, s), 0);
  uint32_t set[kMaxColors] = {};
  EXPECT_EQ(collect_colors(inner, set, 0, 0, 192, 120, 0), -1);
  uint32_t first16[kMaxColors] = {};
  unsigned count = 0;
  for (int y = 0; y < 120 && count < kMaxColors; ++y) {
    for (int x = 0; x < 192 && count < kMaxColors; ++x) {
      if (collect_colors(inner, first16, x, y, 1, 1, count) > static_cast<int>(count)) ++count;
    }
  }
  ASSERT_GE(s.colors.size(), 16u);
  for (unsigned i = 0; i < kMaxColors; ++i) EXPECT_EQ(s.colors[i].color, first16[i]) << i;
  EXPECT_EQ(s.colors.size(), 21u);  // black and the 20 placed
  EXPECT_TRUE(s.over_limit);
  EXPECT_FALSE(s.fits_as_drawn);
}

TEST(RegionSurvey, ASpriteSetStartsWithTheTransparentColourShownOrNot) {
  PixelImage sheet = filled(192, 120, make_rgb(40, 40, 40));
  RegionSurvey s;
  ASSERT_EQ(survey_region(sheet, kBombRegion, kKey, s), 0);
  ASSERT_EQ(s.colors.size(), 2u);
  EXPECT_EQ(s.colors[0].color, kKey);
  EXPECT_EQ(s.colors[0].pixels, 0);
  EXPECT_EQ(s.colors[0].first_x, -1);
  // The Bomb is sheet cell 32: x 0-11, y 24-35. A key pixel in it is found.
  sheet.at(3, 30) = kKey;
  ASSERT_EQ(survey_region(sheet, kBombRegion, kKey, s), 0);
  EXPECT_EQ(s.colors[0].pixels, 1);
  EXPECT_EQ(s.colors[0].first_x, 3);
  EXPECT_EQ(s.colors[0].first_y, 30);
}

TEST(RegionSurvey, ColoursTheConsoleShowsAsOneAreCollisionsWithTheEarliest) {
  PixelImage inner = filled(192, 120, make_rgb(0, 0, 0));
  // 246 and 255 both give 31 through the curve; 240 gives 30.
  inner.at(1, 0) = make_rgb(246, 0, 0);
  inner.at(2, 0) = make_rgb(240, 0, 0);
  inner.at(3, 0) = make_rgb(255, 0, 0);
  inner.at(4, 0) = make_rgb(250, 0, 0);
  RegionSurvey s;
  ASSERT_EQ(survey_region(inner, kInnerRegion, 0, s), 0);
  ASSERT_EQ(s.collisions.size(), 2u);
  EXPECT_EQ(s.collisions[0].entry, 3);
  EXPECT_EQ(s.collisions[0].earlier, 1);
  EXPECT_EQ(s.collisions[1].entry, 4);
  EXPECT_EQ(s.collisions[1].earlier, 1);
  EXPECT_FALSE(s.fits_as_drawn);
}

// The same with more than 32 colours, where the collisions are sorted out.
TEST(RegionSurvey, CollisionsAmongManyColoursComeInEntryOrder) {
  PixelImage inner = filled(192, 120, make_rgb(0, 0, 0));
  for (int k = 0; k < 40; ++k) inner.at(k + 1, 0) = make_rgb(0, static_cast<unsigned>(6 * k), 0);
  inner.at(50, 0) = make_rgb(255, 0, 0);
  inner.at(51, 0) = make_rgb(246, 0, 0);
  RegionSurvey s;
  ASSERT_EQ(survey_region(inner, kInnerRegion, 0, s), 0);
  // Which of them the console shows alike, by the tests' own copy of the
  // curve: each colour collides with the first that shows the same.
  std::vector<std::pair<int, int>> expected;
  for (size_t i = 0; i < s.colors.size(); ++i) {
    const uint32_t c = s.colors[i].color;
    const int shown = testing_support::expected_bgr555(testing_support::Rgb{
        static_cast<uint8_t>(red_of(c)), static_cast<uint8_t>(green_of(c)), static_cast<uint8_t>(blue_of(c))});
    for (size_t j = 0; j < i; ++j) {
      const uint32_t e = s.colors[j].color;
      if (testing_support::expected_bgr555(testing_support::Rgb{static_cast<uint8_t>(red_of(e)),
                                                                static_cast<uint8_t>(green_of(e)),
                                                                static_cast<uint8_t>(blue_of(e))}) == shown) {
        expected.emplace_back(static_cast<int>(i), static_cast<int>(j));
        break;
      }
    }
  }
  ASSERT_EQ(s.collisions.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(s.collisions[i].entry, expected[i].first) << i;
    EXPECT_EQ(s.collisions[i].earlier, expected[i].second) << i;
  }
  // At least 246 and 255 of red, and greens 0..234 in steps of 6 fold
  // where the curve flattens.
  EXPECT_GE(expected.size(), 2u);
}

// --- the fringe rule ---

struct FringeCase {
  const char *name;
  std::function<void(PixelImage &)> paint;  // on the H blocks' cell 0 (x 0-11, y 0-11) of a key sheet
  std::vector<uint32_t> fringes;            // the fringe colours, in order
};

class FringeRule : public ::testing::TestWithParam<FringeCase> {};

TEST_P(FringeRule, FindsExactlyTheBlends) {
  PixelImage sheet = filled(192, 120, kKey);
  GetParam().paint(sheet);
  RegionSurvey s;
  ASSERT_EQ(survey_region(sheet, kHBlocksRegion, kKey, s), 0);
  std::vector<uint32_t> found;
  for (const SurveyFringe &f : s.fringes) found.push_back(s.colors[static_cast<size_t>(f.entry)].color);
  EXPECT_EQ(found, GetParam().fringes);
  EXPECT_EQ(s.fits_as_drawn, found.empty());
}

constexpr uint32_t kDark = make_rgb(40, 0, 40);
constexpr uint32_t kHalf = make_rgb(147, 0, 147);  // half way from kDark to the key

const FringeCase kFringeCases[] = {
    {"ARingHalfWayToTheOutline",
     [](PixelImage &p) {
       fill_rect(p, 2, 2, 8, 8, kHalf);
       fill_rect(p, 3, 3, 6, 6, kDark);
     },
     {kHalf}},
    {"AnOutlineIsNoBlend",
     [](PixelImage &p) {
       fill_rect(p, 2, 2, 8, 8, kDark);
       fill_rect(p, 3, 3, 6, 6, make_rgb(200, 180, 40));
     },
     {}},
    // A blend pixel whose only art neighbour is diagonal still blends.
    {"ADiagonalPartnerCounts",
     [](PixelImage &p) {
       p.at(5, 5) = kDark;
       p.at(6, 6) = kHalf;
     },
     {kHalf}},
    // One of its pixels does not touch the key: not an edge blend.
    {"EveryPixelMustTouchTheKey",
     [](PixelImage &p) {
       fill_rect(p, 2, 2, 5, 5, kDark);
       p.at(1, 4) = kHalf;
       p.at(4, 4) = kHalf;  // inside the dark square
     },
     {}},
    // Four pixels touch the key, three beside the outline: three in four.
    {"ThreeInFourBlend",
     [](PixelImage &p) {
       fill_rect(p, 4, 4, 3, 3, kDark);
       p.at(3, 4) = kHalf;
       p.at(3, 5) = kHalf;
       p.at(3, 6) = kHalf;
       p.at(10, 10) = kHalf;  // alone, touching only the key
     },
     {kHalf}},
    {"TwoInFourDoNot",
     [](PixelImage &p) {
       fill_rect(p, 4, 4, 3, 3, kDark);
       p.at(3, 4) = kHalf;
       p.at(3, 5) = kHalf;
       p.at(10, 10) = kHalf;
       p.at(10, 1) = kHalf;
     },
     {}},
    // Past four fifths of the way is the art's colour, not a blend.
    {"NearlyTheArtIsNoBlend",
     [](PixelImage &p) {
       fill_rect(p, 4, 4, 3, 3, kDark);
       fill_rect(p, 3, 3, 5, 1, make_rgb(60, 0, 60));  // a ninth of the way
     },
     {}},
    // A blend off the line between the two (green where neither has any).
    {"OffTheLineIsNoBlend",
     [](PixelImage &p) {
       fill_rect(p, 4, 4, 3, 3, kDark);
       fill_rect(p, 3, 3, 5, 1, make_rgb(147, 120, 147));
     },
     {}},
    // The art too close to the key for a blend to tell.
    {"ArtCloseToTheKey",
     [](PixelImage &p) {
       fill_rect(p, 4, 4, 3, 3, make_rgb(225, 0, 225));
       fill_rect(p, 3, 3, 5, 1, make_rgb(240, 0, 240));
     },
     {}},
    // A blend across two cells is none: cells are separate sprites.
    {"NeighboursStayInTheirCell",
     [](PixelImage &p) {
       fill_rect(p, 12, 0, 12, 12, kDark);  // cell 1, all art
       fill_rect(p, 11, 0, 1, 12, kHalf);   // cell 0's right column
     },
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, FringeRule, ::testing::ValuesIn(kFringeCases),
                         [](const ::testing::TestParamInfo<FringeCase> &p) { return std::string(p.param.name); });

TEST(RegionSurvey, NoFringesWhenTheTransparentColourIsATransparentPixel) {
  PixelImage sheet = filled(192, 120, kTransparentPixel);
  fill_rect(sheet, 2, 2, 8, 8, kHalf);
  fill_rect(sheet, 3, 3, 6, 6, kDark);
  RegionSurvey s;
  ASSERT_EQ(survey_region(sheet, kHBlocksRegion, kTransparentPixel, s), 0);
  EXPECT_TRUE(s.fringes.empty());
}

TEST(RegionSurvey, SheetPixelsMapToTheirPlayfieldCells) {
  // Sheet cell 17 (x 12-23, y 12-23) is R block 1, playfield cell (9,3).
  int px = 0, py = 0;
  sheet_to_playfield(12 + 4, 12 + 7, px, py);
  EXPECT_EQ(px, 9 * 12 + 4);
  EXPECT_EQ(py, 3 * 12 + 7);
  // Sheet cell 32 (x 0-11, y 24-35) is the Bomb, playfield cell (0,9).
  sheet_to_playfield(11, 35, px, py);
  EXPECT_EQ(px, 11);
  EXPECT_EQ(py, 9 * 12 + 11);
}

TEST(RegionSurvey, AnImageSmallerThanTheRegionIsRefused) {
  PixelImage small = filled(100, 100, 0);
  RegionSurvey s;
  EXPECT_EQ(survey_region(small, kOuterRegion, 0, s), -1);
  EXPECT_TRUE(s.colors.empty());
  PixelImage none;
  EXPECT_EQ(survey_region(none, kHBlocksRegion, kKey, s), -1);
}

}  // namespace
