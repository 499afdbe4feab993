// Every variant of every format that load_bitmap reads still loads through
// the checked loader, and gives exactly the pixels that Allegro's own
// loader gives for the same valid file. The files are written from the
// formats' layouts by tests/support/image_writers.

#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "description/read_description.h"
#include "imageio/image_guard.h"
#include "imageio/png_io.h"
#include "support/image_writers.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

class ImageFormats : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(32);
    register_png_format();
  }
  TempDir dir;
};

// Allegro's own loader for the extension, called directly, as load_bitmap
// would, and brought to 32 bits the way the reader did before.
BITMAP *allegro_load(const std::string &path, const std::string &extension) {
  PALETTE pal;
  BITMAP *b = nullptr;
  if (extension == "bmp") b = load_bmp(path.c_str(), pal);
  if (extension == "tga") b = load_tga(path.c_str(), pal);
  if (extension == "pcx") b = load_pcx(path.c_str(), pal);
  if (extension == "lbm") b = load_lbm(path.c_str(), pal);
  if (b != nullptr && bitmap_color_depth(b) != 32) {
    BITMAP *c = create_bitmap_ex(32, b->w, b->h);
    blit(b, c, 0, 0, 0, 0, b->w, b->h);
    destroy_bitmap(b);
    b = c;
  }
  return b;
}

struct Variant {
  const char *name;
  const char *extension;
  std::function<std::string(int w, int h)> write;
};

const Variant kVariants[] = {
    {"bmp 1-bit", "bmp", [](int w, int h) { return bmp_indexed(make_indexed(w, h, 2, 11), 1); }},
    {"bmp 4-bit", "bmp", [](int w, int h) { return bmp_indexed(make_indexed(w, h, 16, 12), 4); }},
    {"bmp 4-bit short palette", "bmp", [](int w, int h) { return bmp_indexed(make_indexed(w, h, 5, 12), 4); }},
    {"bmp 8-bit", "bmp", [](int w, int h) { return bmp_indexed(make_indexed(w, h, 256, 13), 8); }},
    {"bmp 8-bit os2", "bmp", [](int w, int h) { return bmp_indexed(make_indexed(w, h, 256, 15), 8, BmpHeaderKind::kOs2); }},
    {"bmp 1-bit os2", "bmp", [](int w, int h) { return bmp_indexed(make_indexed(w, h, 2, 16), 1, BmpHeaderKind::kOs2); }},
    {"bmp 16-bit", "bmp", [](int w, int h) { return bmp_truecolor(make_truecolor(w, h, 17), 16); }},
    {"bmp 24-bit", "bmp", [](int w, int h) { return bmp_truecolor(make_truecolor(w, h, 18), 24); }},
    {"bmp 24-bit os2", "bmp", [](int w, int h) { return bmp_truecolor(make_truecolor(w, h, 20), 24, BmpHeaderKind::kOs2); }},
    {"bmp 32-bit", "bmp", [](int w, int h) { return bmp_truecolor(make_truecolor(w, h, 21), 32); }},
    {"bmp bitfields 555", "bmp", [](int w, int h) { return bmp_bitfields(make_truecolor(w, h, 22), BitfieldKind::k555); }},
    {"bmp bitfields 565", "bmp", [](int w, int h) { return bmp_bitfields(make_truecolor(w, h, 23), BitfieldKind::k565); }},
    {"bmp bitfields 888", "bmp", [](int w, int h) { return bmp_bitfields(make_truecolor(w, h, 24), BitfieldKind::k888); }},
    {"bmp rle8", "bmp", [](int w, int h) { return bmp_rle(make_indexed(w, h, 256, 25), 8, false); }},
    {"bmp rle8 with deltas and early line ends", "bmp",
     [](int w, int h) { return bmp_rle(make_indexed(w, h, 100, 26), 8, true); }},
    {"bmp rle4", "bmp", [](int w, int h) { return bmp_rle(make_indexed(w, h, 16, 27), 4, false); }},
    {"bmp rle4 with deltas and early line ends", "bmp",
     [](int w, int h) { return bmp_rle(make_indexed(w, h, 9, 28), 4, true); }},
    {"tga mapped 24", "tga", [](int w, int h) { return tga_mapped(make_indexed(w, h, 256, 31), 24, false, false); }},
    {"tga mapped 16 top-down", "tga", [](int w, int h) { return tga_mapped(make_indexed(w, h, 40, 32), 16, false, true); }},
    {"tga mapped 32", "tga", [](int w, int h) { return tga_mapped(make_indexed(w, h, 3, 33), 32, false, false); }},
    {"tga true 16", "tga", [](int w, int h) { return tga_truecolor(make_truecolor(w, h, 34), 16, false, false); }},
    {"tga true 24", "tga", [](int w, int h) { return tga_truecolor(make_truecolor(w, h, 35), 24, false, false); }},
    {"tga true 32 top-down", "tga", [](int w, int h) { return tga_truecolor(make_truecolor(w, h, 36), 32, false, true); }},
    {"tga gray", "tga", [](int w, int h) { return tga_gray(make_indexed(w, h, 256, 37), false, false); }},
    {"tga rle mapped", "tga", [](int w, int h) { return tga_mapped(make_indexed(w, h, 200, 38), 24, true, false); }},
    {"tga rle true 16", "tga", [](int w, int h) { return tga_truecolor(make_truecolor(w, h, 39), 16, true, true); }},
    {"tga rle true 24", "tga", [](int w, int h) { return tga_truecolor(make_truecolor(w, h, 40), 24, true, false); }},
    {"tga rle true 32", "tga", [](int w, int h) { return tga_truecolor(make_truecolor(w, h, 41), 32, true, false); }},
    {"tga rle gray", "tga", [](int w, int h) { return tga_gray(make_indexed(w, h, 256, 42), true, true); }},
    {"pcx 256 colours", "pcx", [](int w, int h) { return pcx_indexed(make_indexed(w, h, 256, 51), true); }},
    {"pcx 256 colours padded lines", "pcx", [](int w, int h) { return pcx_indexed(make_indexed(w, h, 180, 52), true, 3); }},
    {"pcx 16 colours", "pcx", [](int w, int h) { return pcx_indexed(make_indexed(w, h, 16, 53), false); }},
    {"pcx 24-bit", "pcx", [](int w, int h) { return pcx_truecolor(make_truecolor(w, h, 54)); }},
    {"pcx 24-bit padded lines", "pcx", [](int w, int h) { return pcx_truecolor(make_truecolor(w, h, 55), 1); }},
    {"ilbm 8 planes packed", "lbm", [](int w, int h) { return lbm(make_indexed(w, h, 256, 61), LbmOptions{}); }},
    {"ilbm 5 planes packed, extra chunks", "lbm",
     [](int w, int h) { return lbm(make_indexed(w, h, 32, 62), LbmOptions{false, true, 5, false, true}); }},
    {"ilbm 1 plane plain", "lbm", [](int w, int h) { return lbm(make_indexed(w, h, 2, 63), LbmOptions{false, false, 1, false, false}); }},
    {"ilbm 4 planes plain, palette after body", "lbm",
     [](int w, int h) { return lbm(make_indexed(w, h, 16, 64), LbmOptions{false, false, 4, true, false}); }},
    {"pbm packed", "lbm", [](int w, int h) { return lbm(make_indexed(w, h, 256, 65), LbmOptions{true, true, 8, false, true}); }},
    {"pbm plain", "lbm", [](int w, int h) { return lbm(make_indexed(w, h, 100, 66), LbmOptions{true, false, 8, false, false}); }},
};

TEST_F(ImageFormats, EveryVariantGivesAllegrosPixels) {
  // Both sizes the keys accept, and a small odd one.
  const int sizes[][2] = {{240, 160}, {192, 120}, {16, 6}};
  for (const Variant &v : kVariants) {
    for (const auto &size : sizes) {
      SCOPED_TRACE(std::string(v.name) + " " + std::to_string(size[0]) + "x" + std::to_string(size[1]));
      const std::string path = dir.file(std::string("image.") + v.extension);
      write_file(path, v.write(size[0], size[1]));
      BITMAP *expected = allegro_load(path, v.extension);
      ASSERT_NE(expected, nullptr) << "Allegro's loader refused the test file";
      BITMAP *got = load_source_image(path.c_str());
      ASSERT_NE(got, nullptr);
      ASSERT_EQ(bitmap_color_depth(got), 32);
      ASSERT_EQ(got->w, expected->w);
      ASSERT_EQ(got->h, expected->h);
      int differences = 0;
      for (int y = 0; y < got->h; ++y) {
        for (int x = 0; x < got->w; ++x) {
          if (getpixel(got, x, y) != getpixel(expected, x, y) && differences++ < 3) {
            ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << getpixel(got, x, y) << " != "
                          << getpixel(expected, x, y);
          }
        }
      }
      EXPECT_EQ(differences, 0);
      destroy_bitmap(got);
      destroy_bitmap(expected);
    }
  }
}

// A valid file cut short anywhere is refused: no prefix of these files is
// a complete image (each ends with its pixel data or the palette after it).
TEST_F(ImageFormats, EveryPrefixOfAValidFileIsRefused) {
  for (const Variant &v : kVariants) {
    SCOPED_TRACE(v.name);
    const std::string bytes = v.write(16, 6);
    const ImageFormat format = image_format_for_path((std::string("x.") + v.extension).c_str());
    BITMAP *whole = decode_image(format, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    ASSERT_NE(whole, nullptr);
    destroy_bitmap(whole);
    int accepted = 0;
    for (size_t n = 0; n < bytes.size(); ++n) {
      // A copy of exactly n bytes, so that reading past it is caught.
      std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<long>(n));
      BITMAP *b = decode_image(format, prefix.data(), prefix.size());
      if (b != nullptr) {
        if (accepted++ < 3) ADD_FAILURE() << "accepted the first " << n << " of " << bytes.size() << " bytes";
        destroy_bitmap(b);
      }
    }
    EXPECT_EQ(accepted, 0);
  }
}

// The writers themselves are checked against colours worked out from the
// layouts: a true-colour pixel comes back as written, an indexed one as its
// palette entry through the 6-bit palette.
TEST_F(ImageFormats, DecodedColoursAreTheFilesColours) {
  const Image rgb = make_truecolor(24, 10, 99);
  const Indexed indexed = make_indexed(24, 10, 50, 98);
  struct Case {
    const char *extension;
    std::string bytes;
    bool is_indexed;
  } cases[] = {
      {"bmp", bmp_truecolor(rgb, 24), false},    {"tga", tga_truecolor(rgb, 24, true, false), false},
      {"pcx", pcx_truecolor(rgb), false},        {"bmp", bmp_rle(indexed, 8, false), true},
      {"tga", tga_mapped(indexed, 24, true, true), true}, {"pcx", pcx_indexed(indexed, true), true},
      {"lbm", lbm(indexed, LbmOptions{}), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.extension);
    const std::string path = dir.file(std::string("colours.") + c.extension);
    write_file(path, c.bytes);
    BITMAP *b = load_source_image(path.c_str());
    ASSERT_NE(b, nullptr);
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 24; ++x) {
        Rgb want = c.is_indexed ? indexed.palette[indexed.at(x, y)] : rgb.at(x, y);
        if (c.is_indexed) {
          // 6-bit entries widened as Allegro widens them.
          auto widen = [](uint8_t v) { return static_cast<uint8_t>((v >> 2) * 4 + (v >> 2) / 16); };
          want = Rgb{widen(want.r), widen(want.g), widen(want.b)};
        }
        const int p = getpixel(b, x, y);
        ASSERT_EQ((Rgb{static_cast<uint8_t>(getr32(p)), static_cast<uint8_t>(getg32(p)), static_cast<uint8_t>(getb32(p))}),
                  want)
            << x << "," << y;
      }
    }
    destroy_bitmap(b);
  }
}

TEST_F(ImageFormats, PngOfEveryColourTypeLoads) {
  Image image(192, 120, Rgb{10, 20, 30});
  image.fill_rect(5, 5, 50, 40, Rgb{200, 100, 0});
  image.fill_rect(100, 60, 30, 30, Rgb{0, 0, 255});
  Image gray(192, 120, Rgb{90, 90, 90});
  gray.fill_rect(3, 3, 20, 20, Rgb{200, 200, 200});
  const PngKind kinds[] = {PngKind::kRgb,     PngKind::kRgba, PngKind::kPalette,     PngKind::kPaletteTrns,
                           PngKind::kPalette4, PngKind::kGray, PngKind::kGrayAlpha,  PngKind::kRgb16,
                           PngKind::kRgbInterlaced};
  for (PngKind kind : kinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    const bool is_gray = kind == PngKind::kGray || kind == PngKind::kGrayAlpha;
    const Image &source = is_gray ? gray : image;
    const std::string path = dir.file("image.png");
    write_png(path, source, kind);
    BITMAP *b = load_source_image(path.c_str());
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->w, 192);
    ASSERT_EQ(b->h, 120);
    for (int y = 0; y < 120; y += 7) {
      for (int x = 0; x < 192; x += 5) {
        const int p = getpixel(b, x, y);
        ASSERT_EQ(getr32(p), source.at(x, y).r);
        ASSERT_EQ(getg32(p), source.at(x, y).g);
        ASSERT_EQ(getb32(p), source.at(x, y).b);
      }
    }
    destroy_bitmap(b);
  }
}

}  // namespace
