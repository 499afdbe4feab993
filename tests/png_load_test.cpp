// The PNG reader gives every colour type, bit depth and interlacing its
// exact 8-bit colours: indexed images through their own 8-bit palette,
// 16-bit samples cut to their high byte, gray below 8 bits scaled to the
// full range. Transparency, from an alpha channel or a tRNS chunk, follows
// the console's rule: a fully transparent pixel is kTransparentPixel, every
// other pixel its opaque colour (top byte 0). Expected pixels are worked
// out here from the samples written.

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "core/pixel_image.h"
#include "imageio/image_decoders.h"
#include "imageio/image_intake.h"
#include "imageio/png_encode.h"
#include "support/test_support.h"

namespace {

using testing_support::Image;
using testing_support::PngKind;
using testing_support::Rgb;

class PngLoadTest : public ::testing::Test {
 protected:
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

void expect_pixels(const PixelImage &b, const Image &image, uint32_t top_byte, const char *what) {
  ASSERT_FALSE(b.empty()) << what;
  ASSERT_EQ(b.width, image.width) << what;
  ASSERT_EQ(b.height, image.height) << what;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Rgb c = image.at(x, y);
      ASSERT_EQ(b.at(x, y), make_rgba(c.r, c.g, c.b, top_byte)) << what << " at " << x << "," << y;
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
      {PngKind::kPalette4, false, "4-bit indexed"},
      {PngKind::kGray, true, "gray"},
      {PngKind::kRgb16, false, "16-bit rgb"},
      {PngKind::kRgbInterlaced, false, "interlaced rgb"},
  };
  for (const Case &c : cases) {
    const Image image = sample_image(c.gray);
    const std::string path = dir.file(std::string(c.name) + ".png");
    testing_support::write_png(path, image, c.kind);
    PixelImage b;
    EXPECT_EQ(load_checked_image(path.c_str(), b), 0) << c.name;
    expect_pixels(b, image, 0, c.name);
  }
}

TEST_F(PngLoadTest, IndexedAndRgbFilesWithTheSamePixelsLoadIdentically) {
  const Image image = sample_image(false);
  testing_support::write_png(dir.file("a.png"), image, PngKind::kRgb);
  testing_support::write_png(dir.file("b.png"), image, PngKind::kPalette);
  PixelImage a, b;
  ASSERT_EQ(load_checked_image(dir.file("a.png").c_str(), a), 0);
  ASSERT_EQ(load_checked_image(dir.file("b.png").c_str(), b), 0);
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) ASSERT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y;
  }
}

// Partial alpha is dropped: such pixels load as their opaque colours, and
// the intake counts them and names the first.
TEST_F(PngLoadTest, PartialAlphaLoadsOpaqueAndIsCounted) {
  for (PngKind kind : {PngKind::kRgba, PngKind::kGrayAlpha}) {
    Image image = sample_image(kind == PngKind::kGrayAlpha);
    image.alpha.assign(image.pixels.size(), 0x80);
    image.alpha[0] = 255;
    const std::string path = dir.file("alpha.png");
    testing_support::write_png(path, image, kind);
    PixelImage b;
    ImageIntake intake;
    EXPECT_EQ(load_checked_image(path.c_str(), b, &intake), 0);
    expect_pixels(b, image, 0, kind == PngKind::kRgba ? "rgba" : "gray+alpha");
    EXPECT_TRUE(intake.has_alpha);
    EXPECT_EQ(intake.transparent_pixels, 0);
    EXPECT_EQ(intake.partial_pixels, image.width * image.height - 1);
    EXPECT_EQ(intake.first_partial_x, 1);
    EXPECT_EQ(intake.first_partial_y, 0);
  }
}

// The tRNS chunk of the support writer's indexed files makes entry 0, the
// colour of pixel (0,0), fully transparent; every other pixel is opaque.
// (This case was among the opaque colour types while tRNS was ignored.)
TEST_F(PngLoadTest, IndexedWithTrnsMakesItsTransparentEntryTransparent) {
  const Image image = sample_image(false);
  const std::string path = dir.file("trns.png");
  testing_support::write_png(path, image, PngKind::kPaletteTrns);
  PixelImage b;
  ImageIntake intake;
  ASSERT_EQ(load_checked_image(path.c_str(), b, &intake), 0);
  int transparent = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Rgb c = image.at(x, y);
      if (c == image.at(0, 0)) {
        ++transparent;
        ASSERT_EQ(b.at(x, y), kTransparentPixel) << x << "," << y;
      } else {
        ASSERT_EQ(b.at(x, y), make_rgb(c.r, c.g, c.b)) << x << "," << y;
      }
    }
  }
  EXPECT_GT(transparent, 0);
  EXPECT_TRUE(intake.has_alpha);
  EXPECT_EQ(intake.transparent_pixels, transparent);
  EXPECT_EQ(intake.partial_pixels, 0);
}

// RGB and RGBA rows are packed four pixels at a time where the processor
// allows it, and the rest one by one: every width from 1 to 13 must give
// each pixel its own colour (and alpha), whatever group it falls in.
TEST_F(PngLoadTest, EveryRowWidthPacksEachPixel) {
  for (PngKind kind : {PngKind::kRgb, PngKind::kRgba}) {
    for (int width = 1; width <= 13; ++width) {
      Image image(width, 3);
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < width; ++x) {
          const int k = y * width + x;
          image.at(x, y) = Rgb{static_cast<uint8_t>(17 * k + 1), static_cast<uint8_t>(255 - 13 * k),
                               static_cast<uint8_t>(7 * k + 128)};
        }
      }
      // Alpha 0 (transparent) at every eighth pixel, in every lane of a group.
      std::vector<uint8_t> alpha(image.pixels.size());
      for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<uint8_t>(i % 8 == 3 ? 0 : 31 * i + 5);
      if (kind == PngKind::kRgba) image.alpha = alpha;
      const std::string path = dir.file("row.png");
      testing_support::write_png(path, image, kind);
      PixelImage b;
      ASSERT_EQ(load_checked_image(path.c_str(), b), 0);
      ASSERT_EQ(b.width, width);
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < width; ++x) {
          const Rgb c = image.at(x, y);
          const bool hidden = kind == PngKind::kRgba && alpha[static_cast<size_t>(y * width + x)] == 0;
          ASSERT_EQ(b.at(x, y), hidden ? kTransparentPixel : make_rgb(c.r, c.g, c.b))
              << "width " << width << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST_F(PngLoadTest, UpperCaseExtensionDispatchesToo) {
  const Image image = sample_image(false);
  testing_support::write_png(dir.file("UP.PNG"), image, PngKind::kPalette);
  PixelImage b;
  EXPECT_EQ(load_checked_image(dir.file("UP.PNG").c_str(), b), 0);
  expect_pixels(b, image, 0, "UP.PNG");
}

// A PNG written here from raw samples (one vector of channel samples a
// pixel, each below 2^bit_depth), for the layouts the support writer does
// not make. Indices beyond the palette are written as given.
struct RawPng {
  int width = 13, height = 7;  // odd, so that rows end mid-byte and every interlace pass is partial
  int color_type = PNG_COLOR_TYPE_RGB;
  int bit_depth = 8;
  bool interlaced = false;
  bool trns = false;  // a transparency chunk: entry alpha 0x40, or the first pixel's colour
  std::vector<png_color> palette;
  std::vector<std::vector<unsigned>> samples;
};

void fail_png(png_structp png, png_const_charp message) {
  ADD_FAILURE() << "libpng: " << message;
  png_longjmp(png, 1);
}

void write_raw_png(const std::string &path, const RawPng &p) {
  const int channels = static_cast<int>(p.samples.at(0).size());
  const int bits = p.bit_depth * channels;
  std::vector<std::vector<png_byte>> rows(static_cast<size_t>(p.height));
  for (int y = 0; y < p.height; ++y) {
    std::vector<png_byte> &row = rows[static_cast<size_t>(y)];
    row.assign((static_cast<size_t>(p.width) * bits + 7) / 8, 0);
    size_t bit = 0;
    for (int x = 0; x < p.width; ++x) {
      for (unsigned v : p.samples[static_cast<size_t>(y) * p.width + x]) {
        if (p.bit_depth == 16) {
          row[bit / 8] = static_cast<png_byte>(v >> 8);
          row[bit / 8 + 1] = static_cast<png_byte>(v & 0xFF);
        } else {
          row[bit / 8] = static_cast<png_byte>(row[bit / 8] | (v << (8 - p.bit_depth - bit % 8)));
        }
        bit += static_cast<size_t>(p.bit_depth);
      }
    }
  }
  std::vector<png_bytep> pointers;
  for (auto &row : rows) pointers.push_back(row.data());
  FILE *file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail_png, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte> entry_alpha(p.palette.size(), 0x40);
  png_color_16 colour{};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return;
  }
  png_init_io(png, file);
  png_set_check_for_invalid_index(png, 0);
  png_set_IHDR(png, info, static_cast<png_uint_32>(p.width), static_cast<png_uint_32>(p.height), p.bit_depth,
               p.color_type, p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!p.palette.empty()) png_set_PLTE(png, info, p.palette.data(), static_cast<int>(p.palette.size()));
  if (p.trns) {
    const std::vector<unsigned> &first = p.samples[0];
    if (p.color_type == PNG_COLOR_TYPE_PALETTE) {
      png_set_tRNS(png, info, entry_alpha.data(), static_cast<int>(entry_alpha.size()), nullptr);
    } else if (p.color_type == PNG_COLOR_TYPE_GRAY) {
      colour.gray = static_cast<png_uint_16>(first[0]);
      png_set_tRNS(png, info, nullptr, 0, &colour);
    } else {
      colour.red = static_cast<png_uint_16>(first[0]);
      colour.green = static_cast<png_uint_16>(first[1]);
      colour.blue = static_cast<png_uint_16>(first[2]);
      png_set_tRNS(png, info, nullptr, 0, &colour);
    }
  }
  png_write_info(png, info);
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// Samples of `channels` channels at `bit_depth` bits, from a small
// generator; the first pixel's colour recurs so that a tRNS colour matches
// pixels. 16-bit samples have low bytes unlike their high bytes, which
// tells cutting to the high byte from rounding.
std::vector<std::vector<unsigned>> make_samples(int count, int channels, int bit_depth, unsigned limit,
                                                unsigned seed) {
  unsigned state = seed;
  std::vector<std::vector<unsigned>> samples;
  for (int i = 0; i < count; ++i) {
    std::vector<unsigned> pixel;
    for (int c = 0; c < channels; ++c) {
      state = state * 1103515245u + 12345u;
      unsigned v = (state >> 12) % limit;
      if (bit_depth == 16) v = (v & 0xFF00) | 0x80 | (v & 0x7F);
      pixel.push_back(v);
    }
    samples.push_back(i % 5 == 0 && i > 0 ? samples[0] : pixel);
  }
  return samples;
}

std::vector<png_color> make_palette(int entries) {
  std::vector<png_color> palette;
  for (int i = 0; i < entries; ++i) {
    palette.push_back(png_color{static_cast<png_byte>(i * 37 + 1), static_cast<png_byte>(255 - i * 11),
                                static_cast<png_byte>(i * 5 + 130)});
  }
  return palette;
}

// An 8-bit channel from a sample: the high byte of 16 bits, 1, 2 and 4-bit
// gray scaled to 0-255.
unsigned to_8_bits(unsigned v, int bit_depth) {
  if (bit_depth == 16) return v >> 8;
  return v * 255u / ((1u << bit_depth) - 1u);
}

// The expected pixel of samples `s`: with tRNS, a gray or RGB pixel equal
// to the key (the first pixel's samples, compared whole) is transparent,
// and so is any pixel whose alpha sample is 0; other alpha is dropped.
// (The palette tRNS of write_raw_png gives every entry alpha 0x40: partial,
// so opaque.)
uint32_t expected_pixel(const RawPng &p, const std::vector<unsigned> &s) {
  if (p.trns && p.color_type != PNG_COLOR_TYPE_PALETTE && s == p.samples[0]) return kTransparentPixel;
  if ((p.color_type == PNG_COLOR_TYPE_GRAY_ALPHA && s[1] == 0) || (p.color_type == PNG_COLOR_TYPE_RGB_ALPHA && s[3] == 0)) {
    return kTransparentPixel;
  }
  switch (p.color_type) {
    case PNG_COLOR_TYPE_PALETTE: {
      const png_color c = p.palette[s[0]];
      return make_rgb(c.red, c.green, c.blue);
    }
    case PNG_COLOR_TYPE_GRAY: {
      const unsigned g = to_8_bits(s[0], p.bit_depth);
      return make_rgb(g, g, g);
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA: {
      const unsigned g = to_8_bits(s[0], p.bit_depth);
      return make_rgb(g, g, g);
    }
    case PNG_COLOR_TYPE_RGB:
      return make_rgb(to_8_bits(s[0], p.bit_depth), to_8_bits(s[1], p.bit_depth), to_8_bits(s[2], p.bit_depth));
    default:
      return make_rgb(to_8_bits(s[0], p.bit_depth), to_8_bits(s[1], p.bit_depth), to_8_bits(s[2], p.bit_depth));
  }
}

RawPng raw_case(int color_type, int bit_depth, bool interlaced, bool trns, unsigned seed) {
  RawPng p;
  p.color_type = color_type;
  p.bit_depth = bit_depth;
  p.interlaced = interlaced;
  p.trns = trns;
  int channels = 1;
  unsigned limit = 1u << bit_depth;
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    // A palette shorter than the bit depth allows, every entry used.
    const int entries = bit_depth == 1 ? 2 : (1 << bit_depth) - 1;
    p.palette = make_palette(entries);
    limit = static_cast<unsigned>(entries);
  } else if (color_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    channels = 2;
  } else if (color_type == PNG_COLOR_TYPE_RGB) {
    channels = 3;
  } else if (color_type == PNG_COLOR_TYPE_RGB_ALPHA) {
    channels = 4;
  }
  p.samples = make_samples(p.width * p.height, channels, bit_depth, limit, seed);
  return p;
}

TEST_F(PngLoadTest, EveryBitDepthAndInterlacingGivesTheSamplesColours) {
  const struct {
    const char *name;
    int color_type, bit_depth;
    bool interlaced, trns;
  } cases[] = {
      {"gray 1-bit", PNG_COLOR_TYPE_GRAY, 1, false, false},
      {"gray 2-bit", PNG_COLOR_TYPE_GRAY, 2, false, false},
      {"gray 4-bit", PNG_COLOR_TYPE_GRAY, 4, false, false},
      {"gray 8-bit with tRNS", PNG_COLOR_TYPE_GRAY, 8, false, true},
      {"gray 4-bit with tRNS", PNG_COLOR_TYPE_GRAY, 4, false, true},
      {"gray 16-bit", PNG_COLOR_TYPE_GRAY, 16, false, false},
      {"gray+alpha 16-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
      {"rgb with tRNS", PNG_COLOR_TYPE_RGB, 8, false, true},
      {"rgb 16-bit", PNG_COLOR_TYPE_RGB, 16, false, false},
      {"rgb 16-bit with tRNS", PNG_COLOR_TYPE_RGB, 16, false, true},
      {"rgba 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
      {"indexed 1-bit", PNG_COLOR_TYPE_PALETTE, 1, false, false},
      {"indexed 2-bit with tRNS", PNG_COLOR_TYPE_PALETTE, 2, false, true},
      {"indexed 4-bit", PNG_COLOR_TYPE_PALETTE, 4, false, false},
      {"indexed 8-bit with tRNS", PNG_COLOR_TYPE_PALETTE, 8, false, true},
      {"interlaced indexed 8-bit", PNG_COLOR_TYPE_PALETTE, 8, true, false},
      {"interlaced indexed 2-bit", PNG_COLOR_TYPE_PALETTE, 2, true, true},
      {"interlaced gray 4-bit", PNG_COLOR_TYPE_GRAY, 4, true, false},
      {"interlaced gray+alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, true, false},
      {"interlaced rgb 16-bit", PNG_COLOR_TYPE_RGB, 16, true, false},
      {"interlaced rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false},
  };
  unsigned seed = 1;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const RawPng p = raw_case(c.color_type, c.bit_depth, c.interlaced, c.trns, seed++);
    const std::string path = dir.file("raw.png");
    write_raw_png(path, p);
    PixelImage b;
    ASSERT_EQ(load_checked_image(path.c_str(), b), 0);
    ASSERT_EQ(b.width, p.width);
    ASSERT_EQ(b.height, p.height);
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        ASSERT_EQ(b.at(x, y), expected_pixel(p, p.samples[static_cast<size_t>(y) * p.width + x])) << x << "," << y;
      }
    }
  }
}

// What the programs write reads back with the same colours, alpha left out
// (the written files are RGB), through the reader here and libpng's own
// simplified reader in the test support.
TEST_F(PngLoadTest, EncodedImagesReadBackAsTheirColoursWithoutAlpha) {
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {240, 160}, {13, 7}};
  for (const auto &size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    PixelImage image;
    ASSERT_EQ(create_image(image, size.width, size.height), 0);
    unsigned state = 5;
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        state = state * 1103515245u + 12345u;
        image.at(x, y) = state;  // alpha bits set too
      }
    }
    std::vector<uint8_t> png;
    ASSERT_EQ(encode_png_rgb(image, png), 0);
    const std::string path = dir.file("encoded.png");
    testing_support::write_file(path, std::string(png.begin(), png.end()));
    const Image independent = testing_support::read_png(path);
    PixelImage back;
    ASSERT_EQ(decode_png(png.data(), png.size(), back), 0);
    ASSERT_EQ(back.width, size.width);
    ASSERT_EQ(back.height, size.height);
    ASSERT_EQ(independent.width, size.width);
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        const uint32_t p = image.at(x, y);
        ASSERT_EQ(back.at(x, y), p & 0xFFFFFFu) << x << "," << y;
        ASSERT_EQ(independent.at(x, y), (Rgb{static_cast<uint8_t>(red_of(p)), static_cast<uint8_t>(green_of(p)),
                                             static_cast<uint8_t>(blue_of(p))}))
            << x << "," << y;
      }
    }
  }
  // Nothing to encode.
  std::vector<uint8_t> png{1, 2, 3};
  EXPECT_EQ(encode_png_rgb(PixelImage(), png), -1);
  EXPECT_TRUE(png.empty());
}

// Loads a file's bytes as a PNG, both through the loader and from memory;
// both must refuse and leave the image empty.
void expect_refused(const std::string &path, const char *what) {
  PixelImage b;
  EXPECT_EQ(load_checked_image(path.c_str(), b), -1) << what;
  EXPECT_TRUE(b.empty()) << what;
  const std::string bytes = testing_support::read_file(path);
  PixelImage m;
  EXPECT_EQ(decode_png(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), m), -1) << what;
  EXPECT_TRUE(m.empty()) << what;
}

TEST_F(PngLoadTest, APixelIndexBeyondThePaletteRefusesTheFile) {
  // Entry 2 of a 2-entry palette, at the start, inside and at the very
  // last pixel, at 8 bits and packed, plain and interlaced.
  const struct {
    const char *name;
    int bit_depth;
    bool interlaced;
    int at;  // pixel given the bad index
  } cases[] = {
      {"8-bit, first pixel", 8, false, 0},     {"8-bit, inside", 8, false, 40},
      {"8-bit, last pixel", 8, false, 90},     {"2-bit, inside", 2, false, 17},
      {"2-bit, last pixel", 2, false, 90},     {"interlaced 8-bit, inside", 8, true, 33},
      {"interlaced 4-bit, last pixel", 4, true, 90},
  };
  for (const auto &c : cases) {
    RawPng p;
    p.color_type = PNG_COLOR_TYPE_PALETTE;
    p.bit_depth = c.bit_depth;
    p.interlaced = c.interlaced;
    p.palette = make_palette(2);
    p.samples.assign(static_cast<size_t>(p.width * p.height), {1});
    const std::string good = dir.file("good.png");
    write_raw_png(good, p);
    PixelImage b;
    EXPECT_EQ(load_checked_image(good.c_str(), b), 0) << c.name << ": the file before the bad index";
    p.samples[static_cast<size_t>(c.at)] = {2};
    const std::string bad = dir.file("bad.png");
    write_raw_png(bad, p);
    expect_refused(bad, c.name);
  }
  // The same with the support writer's 8-bit indexed files.
  std::vector<uint8_t> indices(16, 0);
  indices[5] = 7;
  testing_support::write_indexed_png(dir.file("index.png"), 4, 4, {{1, 2, 3}, {4, 5, 6}}, indices);
  expect_refused(dir.file("index.png"), "support writer's file");
}

TEST_F(PngLoadTest, MalformedFilesLoadAsNothing) {
  // A file cut short, and one that is not a PNG at all.
  const Image image = sample_image(false);
  testing_support::write_png(dir.file("whole.png"), image, PngKind::kRgb);
  const std::string whole = testing_support::read_file(dir.file("whole.png"));
  testing_support::write_file(dir.file("cut.png"), whole.substr(0, whole.size() / 2));
  expect_refused(dir.file("cut.png"), "cut in half");
  testing_support::write_file(dir.file("no-end.png"), whole.substr(0, whole.size() - 12));
  expect_refused(dir.file("no-end.png"), "without IEND");
  testing_support::write_file(dir.file("text.png"), "BG=this is not an image\n");
  expect_refused(dir.file("text.png"), "text");
  PixelImage b;
  EXPECT_EQ(load_checked_image(dir.file("missing.png").c_str(), b), -1);
  EXPECT_TRUE(b.empty());
}

}  // namespace
