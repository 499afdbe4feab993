// The PNG writers: an indexed PNG holds exactly the image's colours and
// decodes to the same pixels as the RGB one; every picture written reads
// back through libpng with its own pixels, indexed when a palette covers
// it, its rows unfiltered when indexed and all under one filter when RGB.

#include "imageio/png_encode.h"

#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "imageio/image_decoders.h"
#include "support/libpng_reference.h"

namespace {

// An image of `colors` distinct colours, each in a run of pixels.
PixelImage image_of(int colors) {
  PixelImage image;
  EXPECT_EQ(create_image(image, 40, 30), 0);
  for (int i = 0; i < 40 * 30; ++i) {
    const unsigned k = static_cast<unsigned>(i * colors / (40 * 30));
    image.pixels[i] = make_rgb(k * 7 % 256, k / 2, 255 - k % 256);
  }
  return image;
}

struct IndexedCase {
  int colors;
  int bit_depth;  // 0: not indexed
};

class PngIndexed : public ::testing::TestWithParam<IndexedCase> {};

TEST_P(PngIndexed, DecodesToTheSamePixelsAsRgb) {
  const IndexedCase c = GetParam();
  const PixelImage image = image_of(c.colors);
  std::vector<uint8_t> indexed, rgb;
  ASSERT_EQ(encode_png_rgb(image, rgb), 0);
  if (c.bit_depth == 0) {
    EXPECT_EQ(encode_png_indexed(image, indexed), -1);
    return;
  }
  ASSERT_EQ(encode_png_indexed(image, indexed), 0);
  // IHDR: bit depth at byte 24, colour type 3 (palette) at 25; PLTE follows
  // with three bytes a colour.
  ASSERT_GT(indexed.size(), 41u);
  EXPECT_EQ(indexed[24], c.bit_depth);
  EXPECT_EQ(indexed[25], 3);
  const uint32_t plte_length = uint32_t{indexed[33]} << 24 | uint32_t{indexed[34]} << 16 |
                               uint32_t{indexed[35]} << 8 | indexed[36];
  EXPECT_EQ(plte_length, 3u * static_cast<uint32_t>(c.colors));
  PixelImage from_indexed, from_rgb;
  ASSERT_EQ(decode_png(indexed.data(), indexed.size(), from_indexed), 0);
  ASSERT_EQ(decode_png(rgb.data(), rgb.size(), from_rgb), 0);
  for (int i = 0; i < 40 * 30; ++i) {
    ASSERT_EQ(from_indexed.pixels[i], image.pixels[i]) << i;
    ASSERT_EQ(from_rgb.pixels[i], image.pixels[i]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PngIndexed,
                         ::testing::Values(IndexedCase{1, 4}, IndexedCase{16, 4}, IndexedCase{17, 8},
                                           IndexedCase{256, 8}, IndexedCase{257, 0}),
                         [](const ::testing::TestParamInfo<IndexedCase> &p) {
                           return std::to_string(p.param.colors) + "_colours";
                         });

// The pictures of encode_png's cases, as functions of the position.
struct PictureCase {
  const char *name;
  int width, height;
  uint32_t (*pixel)(int x, int y);
  int color_type;  // 3 indexed, 2 RGB
  int bit_depth;
};

uint32_t noise(int x, int y) {
  uint32_t v = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  return (v ^ (v >> 15)) & 0xFFFFFFu;
}

const PictureCase kPictures[] = {
    {"one colour", 33, 7, [](int, int) { return make_rgb(9, 8, 7); }, 3, 4},
    {"one pixel", 1, 1, [](int, int) { return make_rgb(200, 100, 50); }, 3, 4},
    {"sixteen colours, odd width", 17, 9, [](int x, int y) { return make_rgb(static_cast<unsigned>((x + y) % 16) * 16, 3, 4); }, 3, 4},
    {"seventeen colours", 17, 9, [](int x, int y) { return make_rgb(static_cast<unsigned>((x * 3 + y) % 17) * 15, 3, 4); }, 3, 8},
    {"256 colours of noise", 64, 64, [](int x, int y) {
       const unsigned v = noise(x, y) & 0xFFu;
       return make_rgb(v, v * 7, 255 - v);
     }, 3, 8},
    {"an enlarged picture (rows repeated)", 40, 40, [](int x, int y) { return make_rgb(static_cast<unsigned>(x / 4) * 20, static_cast<unsigned>(y / 4) * 20, 0); }, 3, 8},
    {"alpha bits dropped", 8, 8, [](int x, int y) { return make_rgba(static_cast<unsigned>(x), static_cast<unsigned>(y), 1, static_cast<unsigned>(x * y)); }, 3, 8},
    {"a gradient of many colours", 300, 20, [](int x, int y) { return make_rgb(static_cast<unsigned>(x) & 255, static_cast<unsigned>(y * 12), static_cast<unsigned>(x / 2)); }, 2, 8},
    {"noise of many colours", 50, 50, noise, 2, 8},
    {"a tall column", 1, 300, [](int, int y) { return make_rgb(static_cast<unsigned>(y) & 255, static_cast<unsigned>(y) >> 8, 7); }, 2, 8},
    // Pictures like the previews: flat areas, pixels and rows repeated.
    {"a picture enlarged 8 times, 200 colours", 768, 512, [](int x, int y) {
       const unsigned v = noise(x / 64, y / 48) % 200;
       return make_rgb(v, 255 - v, (x / 8 + y / 8) % 2 != 0 ? 40u : 41u);
     }, 3, 8},
    {"noise enlarged 4 times, 256 colours", 400, 300, [](int x, int y) {
       const unsigned v = noise(x / 4, y / 4) & 0xFFu;
       return make_rgb(v, 3, 4);
     }, 3, 8},
    {"flat runs far beyond 258", 1500, 6, [](int x, int y) { return make_rgb(x < 700 + y ? 10u : 20u, 0, 0); }, 3, 4},
    {"rows 4096 wide, the widest read", 4096, 5, [](int x, int y) {
       return make_rgb(static_cast<unsigned>(x / 200), y == 2 ? 1u : 0u, 0);
     }, 3, 8},
    {"text-like strokes on a flat ground", 300, 40, [](int x, int y) {
       return (x % 7 < 2 && y % 9 < 6) || (y % 9 == 3 && x % 7 < 5) ? make_rgb(0, 0, 0) : make_rgb(240, 200, 220);
     }, 3, 4},
};

// The filter byte of every row, from the IDAT data inflated by zlib.
std::vector<int> row_filters(const std::vector<uint8_t> &png, size_t row_bytes, int height) {
  std::string stream;
  for (size_t at = 8; at + 12 <= png.size();) {
    const size_t length = size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 | size_t{png[at + 2]} << 8 | png[at + 3];
    if (std::string(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8) == "IDAT") {
      stream.append(png.begin() + static_cast<long>(at) + 8, png.begin() + static_cast<long>(at + 8 + length));
    }
    at += 12 + length;
  }
  std::vector<uint8_t> raw((row_bytes + 1) * static_cast<size_t>(height));
  uLongf size = static_cast<uLongf>(raw.size());
  EXPECT_EQ(uncompress(raw.data(), &size, reinterpret_cast<const Bytef *>(stream.data()), static_cast<uLong>(stream.size())), Z_OK);
  EXPECT_EQ(size, raw.size());
  std::vector<int> filters;
  for (int y = 0; y < height; ++y) filters.push_back(raw[static_cast<size_t>(y) * (row_bytes + 1)]);
  return filters;
}

TEST(PngEncode, EveryPictureReadsBackThroughLibpngInItsForm) {
  for (const PictureCase &c : kPictures) {
    SCOPED_TRACE(c.name);
    PixelImage image;
    ASSERT_EQ(create_image(image, c.width, c.height), 0);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) image.at(x, y) = c.pixel(x, y);
    }
    std::vector<uint8_t> png;
    ASSERT_EQ(encode_png(image, png), 0);
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png[24], c.bit_depth);
    EXPECT_EQ(png[25], c.color_type);
    EXPECT_EQ(png[28], 0) << "not interlaced";
    PixelImage back;
    ImageIntake intake;
    ASSERT_EQ(testing_support::libpng_decode_png(png.data(), png.size(), back, &intake), 0) << intake.reason;
    ASSERT_EQ(back.width, c.width);
    ASSERT_EQ(back.height, c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) ASSERT_EQ(back.at(x, y), c.pixel(x, y) & 0xFFFFFFu) << x << "," << y;
    }
    // libpng's simplified reader, which notes any warning, reads the same.
    png_image simple{};
    simple.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_memory(&simple, png.data(), png.size()), 0) << simple.message;
    simple.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(simple));
    ASSERT_NE(png_image_finish_read(&simple, nullptr, rgb.data(), 0, nullptr), 0) << simple.message;
    EXPECT_EQ(simple.warning_or_error, 0u) << simple.message;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const size_t at = 3 * (static_cast<size_t>(y) * static_cast<size_t>(c.width) + static_cast<size_t>(x));
        ASSERT_EQ(make_rgb(rgb[at], rgb[at + 1], rgb[at + 2]), c.pixel(x, y) & 0xFFFFFFu) << x << "," << y;
      }
    }
    const size_t row_bytes = c.color_type == 2 ? 3 * static_cast<size_t>(c.width)
                                               : (static_cast<size_t>(c.width) * static_cast<size_t>(c.bit_depth) + 7) / 8;
    const std::vector<int> filters = row_filters(png, row_bytes, c.height);
    ASSERT_EQ(filters.size(), static_cast<size_t>(c.height));
    for (int f : filters) {
      if (c.color_type == 3) EXPECT_EQ(f, 0) << "indexed rows are not filtered";
      else EXPECT_EQ(f, filters[0]) << "one filter for the whole picture";
      EXPECT_LE(f, 4);
    }
  }
}

// A picture drawn in indices is written with its palette as it stands
// (duplicates and unused entries too) and reads back through libpng as
// each index's colour. The pictures are 37 wide, so that the rows end in
// pixels narrowed one at a time, with rows repeated and rows not.
uint32_t palette_picture_index(int x, int y, int count) {
  return static_cast<uint32_t>((x / 3 + (y / 4) * 7) % count);
}

TEST(PngPalette, IndicesReadBackAsTheirColoursWithThePaletteAsGiven) {
  struct PaletteCase {
    int count;
    int bit_depth;
  };
  for (const PaletteCase &c : {PaletteCase{1, 4}, PaletteCase{5, 4}, PaletteCase{16, 4}, PaletteCase{17, 8},
                               PaletteCase{200, 8}, PaletteCase{256, 8}}) {
    SCOPED_TRACE(c.count);
    uint32_t palette[256];
    for (int i = 0; i < c.count; ++i) {
      const unsigned k = static_cast<unsigned>(i);
      palette[i] = make_rgb(k * 37 % 256, 255 - k, k * 11 % 256);
    }
    if (c.count > 2) palette[2] = palette[1];  // a duplicate stays
    PixelImage image;
    ASSERT_EQ(create_image(image, 37, 23), 0);
    for (int y = 0; y < 23; ++y) {
      for (int x = 0; x < 37; ++x) image.at(x, y) = palette_picture_index(x, y, c.count);
    }
    std::vector<uint8_t> png;
    ASSERT_EQ(encode_png_palette(image, palette, c.count, png), 0);
    ASSERT_GT(png.size(), 41u);
    EXPECT_EQ(png[24], c.bit_depth);
    EXPECT_EQ(png[25], 3);
    const uint32_t plte_length =
        uint32_t{png[33]} << 24 | uint32_t{png[34]} << 16 | uint32_t{png[35]} << 8 | png[36];
    ASSERT_EQ(plte_length, 3u * static_cast<uint32_t>(c.count));
    for (int i = 0; i < c.count; ++i) {
      EXPECT_EQ(make_rgb(png[41 + 3 * i], png[42 + 3 * i], png[43 + 3 * i]), palette[i]) << "entry " << i;
    }
    PixelImage back;
    ImageIntake intake;
    ASSERT_EQ(testing_support::libpng_decode_png(png.data(), png.size(), back, &intake), 0) << intake.reason;
    ASSERT_EQ(back.width, 37);
    ASSERT_EQ(back.height, 23);
    for (int y = 0; y < 23; ++y) {
      for (int x = 0; x < 37; ++x) {
        ASSERT_EQ(back.at(x, y), palette[palette_picture_index(x, y, c.count)]) << x << "," << y;
      }
    }
  }
}

// An index outside the palette, wherever it lies in a row (narrowed sixteen
// at a time or one at a time) and however large, and a palette of no or of
// too many entries, write nothing.
TEST(PngPalette, AnIndexOutsideThePaletteWritesNothing) {
  struct BadCase {
    const char *name;
    int count;
    int x, y;        // where the bad index goes; x < 0: none
    uint32_t index;
  };
  const BadCase cases[] = {
      {"FirstPixel", 5, 0, 0, 5},          {"InASixteen", 5, 9, 3, 6},
      {"InTheTail", 5, 35, 7, 5},          {"LastPixel", 5, 36, 22, 200},
      {"Index256", 256, 4, 2, 256},        {"HighBitSet", 5, 20, 1, 0x80000000u},
      {"AllBitsSet", 200, 3, 9, 0xFFFFFFFFu}, {"NoEntries", 0, -1, 0, 0},
      {"TooMany", 257, -1, 0, 0},
  };
  uint32_t palette[257];
  for (int i = 0; i < 257; ++i) palette[i] = make_rgb(static_cast<unsigned>(i), 0, 0);
  for (const BadCase &c : cases) {
    SCOPED_TRACE(c.name);
    PixelImage image;
    ASSERT_EQ(create_image(image, 37, 23), 0);  // every index 0
    if (c.x >= 0) image.at(c.x, c.y) = c.index;
    std::vector<uint8_t> png(10, 1);
    EXPECT_EQ(encode_png_palette(image, palette, c.count, png), -1);
    EXPECT_TRUE(png.empty());
  }
  PixelImage image;
  ASSERT_EQ(create_image(image, 37, 23), 0);
  std::vector<uint8_t> png;
  EXPECT_EQ(encode_png_palette(image, nullptr, 5, png), -1);
  EXPECT_EQ(encode_png_palette(PixelImage(), palette, 5, png), -1);
}

// The RGB form picks the filter that predicts best (ties going to the
// lower filter), worked out by hand for each picture: a ramp along the rows
// whose rows start far apart is told by the left neighbour (Sub: residual 1
// where Up leaves 50 and Paeth ties at 1); rows that each add 1 to the row
// above, with neighbours 97 apart, by the row above (Up: 1, Paeth ties
// below its first row, Sub 97); a ramp along the rows whose blue alternates
// from row to row only by Paeth (0 everywhere, where Up leaves the blue's 1
// and Sub the ramp's 1).
TEST(PngEncode, TheRgbFilterSuitsThePicture) {
  struct FilterCase {
    const char *name;
    uint32_t (*pixel)(int x, int y);
    int filter;
  };
  const FilterCase cases[] = {
      {"Sub", [](int x, int y) { const unsigned v = static_cast<unsigned>(x + 50 * y); return make_rgb(v, v + 9, v + 100); }, 1},
      {"Up", [](int x, int y) { const unsigned v = static_cast<unsigned>(97 * x + y); return make_rgb(v, v + 1, v + 2); }, 2},
      {"Paeth", [](int x, int y) { return make_rgb(static_cast<unsigned>(x), static_cast<unsigned>(x * 2), static_cast<unsigned>(y % 2)); }, 4},
  };
  for (const FilterCase &c : cases) {
    SCOPED_TRACE(c.name);
    PixelImage image;
    ASSERT_EQ(create_image(image, 120, 30), 0);
    for (int y = 0; y < 30; ++y) {
      for (int x = 0; x < 120; ++x) image.at(x, y) = c.pixel(x, y);
    }
    std::vector<uint8_t> png;
    ASSERT_EQ(encode_png_rgb(image, png), 0);
    for (int f : row_filters(png, 360, 30)) EXPECT_EQ(f, c.filter);
  }
}

// Under Paeth every byte's predictor is one of three neighbours, ties
// going to the left, then to the one above: a patch of noise in a picture
// that Paeth suits best brings every kind of tie (equal neighbours, and
// neighbours on both sides of the one above-left at the same distance), and
// libpng must read each pixel back as it was.
TEST(PngEncode, PaethRowsReadBackWhateverTheirBytes) {
  PixelImage image;
  ASSERT_EQ(create_image(image, 120, 30), 0);
  uint32_t state = 12345;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 120; ++x) {
      state = state * 1103515245u + 12345u;
      const bool noise = y >= 10 && y < 16 && x >= 40 && x < 60;
      image.at(x, y) = noise ? (state >> 8) & 0xFFFFFFu
                             : make_rgb(static_cast<unsigned>(x), static_cast<unsigned>(x * 2),
                                        static_cast<unsigned>(y % 2));
    }
  }
  std::vector<uint8_t> png;
  ASSERT_EQ(encode_png_rgb(image, png), 0);
  for (int f : row_filters(png, 360, 30)) ASSERT_EQ(f, 4) << "the picture is meant for Paeth";
  PixelImage back;
  ImageIntake intake;
  ASSERT_EQ(testing_support::libpng_decode_png(png.data(), png.size(), back, &intake), 0) << intake.reason;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 120; ++x) ASSERT_EQ(back.at(x, y), image.at(x, y)) << x << "," << y;
  }
}

}  // namespace
