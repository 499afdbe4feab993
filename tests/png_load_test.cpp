// The PNG reader gives every colour type its exact 8-bit colours.
#include "imageio/png_io.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include "description/read_description.h"
#include "support/test_support.h"

namespace {

using testing_support::Image;
using testing_support::PngKind;
using testing_support::Rgb;

class PngLoadTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::start_allegro(); }
  testing_support::TempDir dir;
};

// Colours whose 6-bit reduction would change them: (18,52,86) becomes
// (16,52,85) through a 6-bit palette.
Image sample_image(bool gray) {
  Image image(24, 10);
  const Rgb colors[] = {{18, 52, 86}, {1, 2, 3}, {255, 254, 253}, {0, 0, 0}, {129, 130, 131}, {77, 0, 200}};
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      Rgb c = colors[(x / 3 + y) % 6];
      if (gray) c = Rgb{c.r, c.r, c.r};
      image.at(x, y) = c;
    }
  }
  return image;
}

void expect_pixels(BITMAP *b, const Image &image, uint32_t top_byte, const char *what) {
  ASSERT_NE(b, nullptr) << what;
  ASSERT_EQ(b->w, image.width) << what;
  ASSERT_EQ(b->h, image.height) << what;
  ASSERT_EQ(bitmap_color_depth(b), 32) << what;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint32_t p = static_cast<uint32_t>(getpixel(b, x, y));
      const Rgb c = image.at(x, y);
      ASSERT_EQ(getr32(static_cast<int>(p)), c.r) << what << " at " << x << "," << y;
      ASSERT_EQ(getg32(static_cast<int>(p)), c.g) << what << " at " << x << "," << y;
      ASSERT_EQ(getb32(static_cast<int>(p)), c.b) << what << " at " << x << "," << y;
      ASSERT_EQ(p >> 24, top_byte) << what << " at " << x << "," << y;
    }
  }
}

TEST_F(PngLoadTest, EveryOpaqueColourTypeLoadsExactColoursWithTopByteClear) {
  struct Case {
    PngKind kind;
    bool gray;
    const char *name;
  };
  const Case cases[] = {
      {PngKind::kRgb, false, "rgb"},
      {PngKind::kPalette, false, "indexed"},
      {PngKind::kPaletteTrns, false, "indexed with tRNS"},
      {PngKind::kPalette4, false, "4-bit indexed"},
      {PngKind::kGray, true, "gray"},
      {PngKind::kRgb16, false, "16-bit rgb"},
      {PngKind::kRgbInterlaced, false, "interlaced rgb"},
  };
  for (const Case &c : cases) {
    const Image image = sample_image(c.gray);
    const std::string path = dir.file(std::string(c.name) + ".png");
    testing_support::write_png(path, image, c.kind);
    BITMAP *b = load_bitmap(path.c_str(), nullptr);
    expect_pixels(b, image, 0, c.name);
    if (b != nullptr) destroy_bitmap(b);
  }
}

TEST_F(PngLoadTest, IndexedAndRgbFilesWithTheSamePixelsLoadIdentically) {
  const Image image = sample_image(false);
  testing_support::write_png(dir.file("a.png"), image, PngKind::kRgb);
  testing_support::write_png(dir.file("b.png"), image, PngKind::kPalette);
  BITMAP *a = load_bitmap(dir.file("a.png").c_str(), nullptr);
  BITMAP *b = load_bitmap(dir.file("b.png").c_str(), nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) ASSERT_EQ(getpixel(a, x, y), getpixel(b, x, y)) << x << "," << y;
  }
  destroy_bitmap(a);
  destroy_bitmap(b);
}

TEST_F(PngLoadTest, AlphaChannelIsKeptInTheTopByte) {
  for (PngKind kind : {PngKind::kRgba, PngKind::kGrayAlpha}) {
    Image image = sample_image(kind == PngKind::kGrayAlpha);
    image.alpha.assign(image.pixels.size(), 0x80);
    const std::string path = dir.file("alpha.png");
    testing_support::write_png(path, image, kind);
    BITMAP *b = load_bitmap(path.c_str(), nullptr);
    expect_pixels(b, image, 0x80, kind == PngKind::kRgba ? "rgba" : "gray+alpha");
    if (b != nullptr) destroy_bitmap(b);
  }
}

TEST_F(PngLoadTest, UpperCaseExtensionDispatchesToo) {
  const Image image = sample_image(false);
  testing_support::write_png(dir.file("UP.PNG"), image, PngKind::kPalette);
  BITMAP *b = load_bitmap(dir.file("UP.PNG").c_str(), nullptr);
  expect_pixels(b, image, 0, "UP.PNG");
  if (b != nullptr) destroy_bitmap(b);
}

TEST_F(PngLoadTest, MalformedFilesLoadAsNothing) {
  // A pixel index beyond the palette.
  std::vector<uint8_t> indices(16, 0);
  indices[5] = 7;
  testing_support::write_indexed_png(dir.file("index.png"), 4, 4, {{1, 2, 3}, {4, 5, 6}}, indices);
  EXPECT_EQ(load_png_bitmap(dir.file("index.png").c_str(), nullptr), nullptr);

  // A file cut short, and one that is not a PNG at all.
  const Image image = sample_image(false);
  testing_support::write_png(dir.file("whole.png"), image, PngKind::kRgb);
  const std::string whole = testing_support::read_file(dir.file("whole.png"));
  testing_support::write_file(dir.file("cut.png"), whole.substr(0, whole.size() / 2));
  EXPECT_EQ(load_png_bitmap(dir.file("cut.png").c_str(), nullptr), nullptr);
  testing_support::write_file(dir.file("text.png"), "BG=this is not an image\n");
  EXPECT_EQ(load_png_bitmap(dir.file("text.png").c_str(), nullptr), nullptr);
  EXPECT_EQ(load_png_bitmap(dir.file("missing.png").c_str(), nullptr), nullptr);
}

}  // namespace
