// Transparency as the console has it: a pixel is a colour or transparent.
// Files that carry transparency in different ways (an alpha channel with
// different colours hidden, palette alpha, gray and RGB keys at 8 and 16
// bits, TGA's alpha) load to the same pixels as an RGBA twin that hides one
// colour, and those pixels are worked out here from what was written:
// alpha 0 is kTransparentPixel, every other pixel its opaque colour. The
// indexed files are made by netpbm (pnmtopng) and ImageMagick (PNG8) at
// test time, from /usr/bin (scripts/install-deps.sh installs them).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pixel_image.h"
#include "imageio/image_intake.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

void run_tool(const std::vector<std::string> &argv, const std::string &out_path = "") {
  std::vector<std::string> args = argv;
  args[0] = "/usr/bin/" + args[0];
  const RunResult r = run_program(args);
  ASSERT_EQ(r.status, 0) << argv[0] << ": " << r.err;
  if (!out_path.empty()) write_file(out_path, r.out);
}

// A 30x20 picture like a playfield cell sheet: a transparent key around
// shapes with opaque black outlines, an opaque white spot, and a few partly
// transparent pixels. `hidden` is the colour under the key at each pixel:
// black in the left half and white in the right half, or black everywhere.
Image bomb(bool mixed_hidden) {
  Image image(30, 20);
  image.alpha.assign(image.pixels.size(), 0);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 30; ++x) {
      image.at(x, y) = mixed_hidden && x >= 15 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
    }
  }
  auto paint = [&image](int x, int y, Rgb c, uint8_t a) {
    image.at(x, y) = c;
    image.alpha[static_cast<size_t>(y) * 30 + x] = a;
  };
  for (int y = 3; y < 17; ++y) {
    for (int x = 5; x < 25; ++x) {
      const bool edge = y == 3 || y == 16 || x == 5 || x == 24;
      paint(x, y, edge ? Rgb{0, 0, 0} : Rgb{200, 40, 60}, 255);
    }
  }
  paint(10, 8, Rgb{255, 255, 255}, 255);
  paint(1, 1, Rgb{90, 90, 200}, 128);
  paint(28, 18, Rgb{30, 160, 30}, 1);
  return image;
}

// The pixels `image` must load as.
std::vector<uint32_t> expected_pixels(const Image &image) {
  std::vector<uint32_t> pixels;
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const Rgb c = image.pixels[i];
    pixels.push_back(image.alpha[i] == 0 ? kTransparentPixel : make_rgb(c.r, c.g, c.b));
  }
  return pixels;
}

std::vector<uint32_t> load(const std::string &path, ImageIntake &intake) {
  PixelImage b;
  EXPECT_EQ(load_checked_image(path.c_str(), b, &intake), 0) << path << ": " << intake.reason;
  std::vector<uint32_t> pixels;
  if (b.empty()) return pixels;
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) pixels.push_back(b.at(x, y));
  }
  return pixels;
}

// The colour type byte of a PNG, and whether it has a tRNS chunk.
int png_colour_type(const std::string &bytes) { return static_cast<uint8_t>(bytes[25]); }
int png_bit_depth(const std::string &bytes) { return static_cast<uint8_t>(bytes[24]); }
bool has_trns(const std::string &bytes) { return bytes.find("tRNS") != std::string::npos; }

class IntakeTransparency : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(IntakeTransparency, EveryWayOfHidingGivesTheTwinsPixels) {
  const Image twin = bomb(false);
  const std::vector<uint32_t> want = expected_pixels(twin);
  write_png(dir.file("twin.png"), twin, PngKind::kRgba);
  write_png(dir.file("mixed.png"), bomb(true), PngKind::kRgba);
  // netpbm: colours and alpha apart, then an indexed PNG with palette alpha.
  run_tool({"pngtopam", dir.file("mixed.png")}, dir.file("colours.ppm"));
  run_tool({"pngtopam", "-alpha", dir.file("mixed.png")}, dir.file("alpha.pgm"));
  run_tool({"pnmtopng", "-alpha=" + dir.file("alpha.pgm"), dir.file("colours.ppm")}, dir.file("netpbm.png"));
  // ImageMagick's PNG8 (palette with tRNS) and its TGA writer keep alpha 0
  // and 255 only, each deciding for itself which way a partial pixel goes:
  // those two pixels are left out of the comparison.
  run_tool({"convert", dir.file("mixed.png"), "PNG8:" + dir.file("magick.png")});
  // ImageMagick stores a TGA's rows in the order of the picture's
  // orientation, bottom-left unless told: top-left keeps the picture upright.
  run_tool({"convert", dir.file("mixed.png"), "-orient", "top-left", dir.file("magick.tga")});

  struct Case {
    const char *name;
    std::string path;
    int colour_type;  // the PNG colour type the file must have, or -1
    bool exact;       // compares with `want` pixel for pixel
  } cases[] = {
      {"RGBA twin", dir.file("twin.png"), 6, true},
      {"RGBA, black and white hidden", dir.file("mixed.png"), 6, true},
      {"pnmtopng indexed with palette alpha", dir.file("netpbm.png"), 3, true},
      {"ImageMagick PNG8", dir.file("magick.png"), 3, false},
      {"ImageMagick 32-bit TGA", dir.file("magick.tga"), -1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = read_file(c.path);
    if (c.colour_type >= 0) {
      ASSERT_EQ(png_colour_type(bytes), c.colour_type);
      if (c.colour_type == 3) {
        ASSERT_TRUE(has_trns(bytes));
      }
    }
    ImageIntake intake;
    const std::vector<uint32_t> got = load(c.path, intake);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(intake.has_alpha);
    if (c.exact) {
      for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "pixel " << i % 30 << "," << i / 30;
      EXPECT_EQ(intake.partial_pixels, 2);
      EXPECT_EQ(intake.first_partial_x, 1);
      EXPECT_EQ(intake.first_partial_y, 1);
    } else {
      // Every pixel other than the two partial ones is as in the twin, the
      // outlines black and the key transparent.
      for (size_t i = 0; i < want.size(); ++i) {
        if (i == 1 * 30 + 1 || i == 18 * 30 + 28) continue;
        ASSERT_EQ(got[i], want[i]) << "pixel " << i % 30 << "," << i / 30;
      }
    }
    int transparent = 0;
    for (uint32_t p : got) transparent += p == kTransparentPixel;
    EXPECT_EQ(intake.transparent_pixels, transparent);
    EXPECT_GE(transparent, 30 * 20 - 20 * 14 - 2);
  }
}

// 16-bit keys are compared on all 16 bits: a pixel whose samples differ
// from the key only in their low bytes stays opaque, with the key's high
// bytes as its colour. netpbm's pnmtopng writes the key as given.
TEST_F(IntakeTransparency, SixteenBitKeysAreComparedOnTheirFullValue) {
  // Three pixels a row: the key, a near colour, another colour.
  const unsigned key[3] = {0x1234, 0x5678, 0x9ABC}, near_key[3] = {0x1299, 0x5678, 0x9ABC},
                 other[3] = {0x0102, 0x0304, 0xFF06};
  std::string ppm = "P6\n3 2\n65535\n", pgm = "P5\n3 2\n65535\n";
  for (int y = 0; y < 2; ++y) {
    for (const unsigned *c : {key, near_key, other}) {
      for (int i = 0; i < 3; ++i) ppm += std::string{static_cast<char>(c[i] >> 8), static_cast<char>(c[i] & 255)};
      pgm += std::string{static_cast<char>(c[0] >> 8), static_cast<char>(c[0] & 255)};
    }
  }
  write_file(dir.file("rgb.ppm"), ppm);
  write_file(dir.file("gray.pgm"), pgm);
  run_tool({"pnmtopng", "-transparent=rgb:1234/5678/9abc", dir.file("rgb.ppm")}, dir.file("rgb.png"));
  run_tool({"pnmtopng", "-transparent=rgb:1234/1234/1234", dir.file("gray.pgm")}, dir.file("gray.png"));
  const struct {
    const char *name;
    std::string path;
    int colour_type;
    std::vector<uint32_t> want;
  } cases[] = {
      {"rgb", dir.file("rgb.png"), 2, {kTransparentPixel, make_rgb(0x12, 0x56, 0x9A), make_rgb(0x01, 0x03, 0xFF)}},
      {"gray", dir.file("gray.png"), 0, {kTransparentPixel, make_rgb(0x12, 0x12, 0x12), make_rgb(0x01, 0x01, 0x01)}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = read_file(c.path);
    ASSERT_EQ(png_colour_type(bytes), c.colour_type);
    ASSERT_EQ(png_bit_depth(bytes), 16);
    ASSERT_TRUE(has_trns(bytes));
    ImageIntake intake;
    const std::vector<uint32_t> got = load(c.path, intake);
    ASSERT_EQ(got.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(got[i], c.want[i % 3]) << i;
    EXPECT_TRUE(intake.has_alpha);
    EXPECT_EQ(intake.transparent_pixels, 2);
    EXPECT_EQ(intake.partial_pixels, 0);
  }
}

// 16-bit alpha: 0 is transparent, 65535 opaque, and a value whose high byte
// is 0 or 255 but which is neither is partial (so opaque, and counted).
TEST_F(IntakeTransparency, SixteenBitAlphaKeepsItsClasses) {
  const unsigned alphas[4] = {0, 0x0080, 0xFF7F, 0xFFFF};
  std::string colours = "P6\n4 1\n65535\n", alpha = "P5\n4 1\n65535\n";
  for (unsigned a : alphas) {
    colours += std::string("\x40\x01\x80\x02\xC0\x03", 6);
    alpha += std::string{static_cast<char>(a >> 8), static_cast<char>(a & 255)};
  }
  write_file(dir.file("c.ppm"), colours);
  write_file(dir.file("a.pgm"), alpha);
  run_tool({"pnmtopng", "-alpha=" + dir.file("a.pgm"), dir.file("c.ppm")}, dir.file("rgba16.png"));
  const std::string bytes = read_file(dir.file("rgba16.png"));
  ASSERT_EQ(png_colour_type(bytes), 6);
  ASSERT_EQ(png_bit_depth(bytes), 16);
  ImageIntake intake;
  const std::vector<uint32_t> got = load(dir.file("rgba16.png"), intake);
  const uint32_t colour = make_rgb(0x40, 0x80, 0xC0);
  EXPECT_EQ(got, (std::vector<uint32_t>{kTransparentPixel, colour, colour, colour}));
  EXPECT_EQ(intake.transparent_pixels, 1);
  EXPECT_EQ(intake.partial_pixels, 2);
  EXPECT_EQ(intake.first_partial_x, 1);
  EXPECT_EQ(intake.first_partial_y, 0);
}

// Files without transparency say so, and keep their top byte clear.
TEST_F(IntakeTransparency, OpaqueFilesCarryNoTransparency) {
  Image image(8, 4, Rgb{0, 0, 0});
  image.fill_rect(2, 1, 3, 2, Rgb{255, 255, 255});
  for (PngKind kind : {PngKind::kRgb, PngKind::kPalette, PngKind::kGray, PngKind::kRgb16}) {
    write_png(dir.file("opaque.png"), image, kind);
    ImageIntake intake;
    const std::vector<uint32_t> got = load(dir.file("opaque.png"), intake);
    ASSERT_EQ(got.size(), 32u);
    for (size_t i = 0; i < got.size(); ++i) {
      const Rgb c = image.pixels[i];
      EXPECT_EQ(got[i], make_rgb(c.r, c.g, c.b));
    }
    EXPECT_FALSE(intake.has_alpha);
    EXPECT_EQ(intake.transparent_pixels, 0);
  }
}

}  // namespace
