// Runs the benchmark's worst-case skin (every region at its colour limit, a
// new colour at every pixel) through the real dravik and checks every palette
// entry and every index pixel of the skin file against the source images,
// worked out here from the rules: colours collected in reading order, the
// backdrop colour shared by both background sets, and each pixel the first
// position of its colour in its region's set.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "worst_case_skin.h"

namespace {

using testing_support::DecodedSkin;
using testing_support::Image;
using testing_support::Rgb;

Image draw(worst_case::Picture picture, int width, int height) {
  Image image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const worst_case::Rgb c = worst_case::pixel_color(picture, x, y);
      image.at(x, y) = Rgb{c.r, c.g, c.b};
    }
  }
  return image;
}

// A region's colours in order of first sight.
using ColorList = std::vector<Rgb>;

void collect(ColorList &set, const Image &image, int left, int top, int width, int height) {
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) {
      bool known = false;
      for (const Rgb &c : set) known = known || c == image.at(x, y);
      if (!known) set.push_back(image.at(x, y));
    }
  }
}

// First position of `c` in `set`, or -1.
int first_position(const ColorList &set, Rgb c) {
  for (size_t i = 0; i < set.size(); ++i) {
    if (set[i] == c) return static_cast<int>(i);
  }
  return -1;
}

// The playfield graphics regions of the tile sheet: left, top, width, height.
struct SheetRect {
  const char *name;
  int left, top, width, height;
};
constexpr SheetRect kSheetRects[6] = {
    {"H blocks", 0, 0, 192, 12},  {"R blocks", 0, 12, 192, 12}, {"Bomb", 0, 24, 12, 12},
    {"swept block", 12, 24, 12, 12}, {"sweeper", 24, 24, 24, 12}, {"digits", 72, 24, 120, 12},
};

class WorstCaseSkin : public ::testing::Test {
 protected:
  void SetUp() override {
    background_ = draw(worst_case::Picture::kBackground, 240, 160);
    inner_ = draw(worst_case::Picture::kInner, 192, 120);
    playfield_ = draw(worst_case::Picture::kPlayfield, 192, 120);
    // The tile sheet's top 36 rows, copied cell by cell from the playfield.
    sheet_ = Image(192, 36);
    for (int y = 0; y < 36; ++y) {
      for (int x = 0; x < 192; ++x) {
        const testing_support::CellSource source = testing_support::kExpectedCellSources[(y / 12) * 16 + x / 12];
        sheet_.at(x, y) = playfield_.at(source.column * 12 + x % 12, source.row * 12 + y % 12);
      }
    }
  }

  Image background_, inner_, playfield_, sheet_;
};

TEST_F(WorstCaseSkin, NoPixelRepeatsItsLeftNeighbour) {
  // The property that makes the skin a worst case for the compiler; the
  // sheet rows join cells from all over the playfield.
  for (const Image *image : {&background_, &inner_, &playfield_, &sheet_}) {
    for (int y = 0; y < image->height; ++y) {
      for (int x = 1; x < image->width; ++x) {
        ASSERT_NE(image->at(x, y), image->at(x - 1, y)) << "pixel (" << x << ", " << y << ")";
      }
    }
  }
}

TEST_F(WorstCaseSkin, EveryPaletteEntryAndIndexMatchesTheImages) {
  testing_support::TempDir dir;
  testing_support::write_png(dir.file("background.png"), background_);
  testing_support::write_png(dir.file("inner.png"), inner_);
  testing_support::write_png(dir.file("playfield.png"), playfield_);
  testing_support::write_file(dir.file("worst.ini"),
                              "[Skin] BG=background.png\nInnerBG=inner.png\nPF=playfield.png\n");
  const testing_support::RunResult run =
      testing_support::run_program({testing_support::program_path("dravik"), "worst.ini", "worst.Quilx"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "");  // the two background sets share a colour: no warning
  DecodedSkin skin;
  ASSERT_TRUE(testing_support::decode_skin(testing_support::read_file(dir.file("worst.Quilx")), skin));

  // Outer background: the frame, with the inner area painted in the colour
  // of pixel (0,0).
  Image masked = background_;
  masked.fill_rect(32, 32, 192, 120, background_.at(0, 0));
  ColorList outer, inner;
  collect(outer, masked, 0, 0, 240, 160);
  collect(inner, inner_, 0, 0, 192, 120);
  ASSERT_EQ(outer.size(), 16u);
  ASSERT_EQ(inner.size(), 16u);

  // Both full: the lowest-placed inner colour that the outer set holds moves
  // to entry 0 of both sets, each set's old entry 0 taking its place.
  bool shared = false;
  for (size_t i = 0; i < 16 && !shared; ++i) {
    for (size_t j = 0; j < 16 && !shared; ++j) {
      if (inner[i] != outer[j]) continue;
      std::swap(inner[0], inner[i]);
      std::swap(outer[0], outer[j]);
      shared = true;
    }
  }
  ASSERT_TRUE(shared);

  const Rgb transparent = playfield_.at(0, 0);
  ColorList sprites[6];
  for (int r = 0; r < 6; ++r) {
    sprites[r].push_back(transparent);
    const SheetRect &rect = kSheetRects[r];
    collect(sprites[r], sheet_, rect.left, rect.top, rect.width, rect.height);
    ASSERT_EQ(sprites[r].size(), 16u) << rect.name;
  }

  const ColorList *palettes[8] = {&outer, &inner, &sprites[0], &sprites[1],
                                  &sprites[2], &sprites[3], &sprites[4], &sprites[5]};
  for (int k = 0; k < 8; ++k) {
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(skin.palettes[k][i], testing_support::expected_bgr555((*palettes[k])[static_cast<size_t>(i)]))
          << "palette " << k << " entry " << i;
    }
  }

  int wrong = 0;
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 240; ++x) {
      const bool in_inner = x >= 32 && x < 224 && y >= 32 && y < 152;
      const int want = in_inner ? first_position(inner, inner_.at(x - 32, y - 32))
                                : first_position(outer, background_.at(x, y));
      if (skin.background[y][x] != want && ++wrong <= 5) {
        ADD_FAILURE() << "background pixel (" << x << ", " << y << ") holds " << int{skin.background[y][x]}
                      << ", want " << want;
      }
    }
  }
  for (int cell = 0; cell < 48; ++cell) {
    const int cx = (cell % 16) * 12, cy = (cell / 16) * 12;
    int region = -1;
    for (int r = 0; r < 6; ++r) {
      const SheetRect &rect = kSheetRects[r];
      if (cx >= rect.left && cx < rect.left + rect.width && cy >= rect.top && cy < rect.top + rect.height) region = r;
    }
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 12; ++x) {
        const Rgb c = sheet_.at(cx + x, cy + y);
        // Cells 36 and 37 lie in no region and keep their colours: the low
        // four bits of blue reach the file.
        const int want = region < 0 ? (c.b & 15) : first_position(sprites[region], c);
        if (skin.cells[cell][y][x] != want && ++wrong <= 5) {
          ADD_FAILURE() << "cell " << cell << " pixel (" << x << ", " << y << ") holds "
                        << int{skin.cells[cell][y][x]} << ", want " << want;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "index pixels differ from the images";
}

}  // namespace
