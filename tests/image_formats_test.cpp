// Every variant of every format that the checked loader reads gives exactly
// the pixels that Allegro's own loader gives for the same valid file, with
// Allegro's 32-bit pixels taken apart by its own getr32/getg32/getb32/geta32
// and put together as 0xAARRGGBB. Where a file carries alpha (32-bit TGA),
// Allegro keeps it in the top byte while the loader applies the console's
// rule, so Allegro's pixels are brought under that rule first: alpha 0 is
// kTransparentPixel, any other alpha is dropped. The files are written from the formats'
// layouts by tests/support/image_writers; some are then edited in ways the
// writers do not offer (bits they leave clear, gaps they do not leave).

#include <allegro.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/pixel_image.h"
#include "imageio/image_intake.h"
#include "support/image_writers.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

class ImageFormats : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    install_allegro(SYSTEM_NONE, &errno, atexit);
    set_color_depth(32);
  }
  TempDir dir;
};

// Allegro's own loader for the extension, called directly, its result
// brought to 32 bits by blit as Allegro's loaders bring 8-bit images, and
// every pixel converted to 0xAARRGGBB. False when Allegro refuses the file.
bool allegro_load(const std::string &path, const std::string &extension, int &width, int &height,
                  std::vector<uint32_t> &pixels) {
  PALETTE pal;
  BITMAP *b = nullptr;
  if (extension == "bmp") b = load_bmp(path.c_str(), pal);
  if (extension == "tga") b = load_tga(path.c_str(), pal);
  if (extension == "pcx") b = load_pcx(path.c_str(), pal);
  if (extension == "lbm") b = load_lbm(path.c_str(), pal);
  if (b == nullptr) return false;
  if (bitmap_color_depth(b) != 32) {
    BITMAP *c = create_bitmap_ex(32, b->w, b->h);
    blit(b, c, 0, 0, 0, 0, b->w, b->h);
    destroy_bitmap(b);
    b = c;
  }
  width = b->w;
  height = b->h;
  pixels.clear();
  for (int y = 0; y < b->h; ++y) {
    for (int x = 0; x < b->w; ++x) {
      const int p = getpixel(b, x, y);
      pixels.push_back(make_rgba(static_cast<unsigned>(getr32(p)), static_cast<unsigned>(getg32(p)),
                                 static_cast<unsigned>(getb32(p)), static_cast<unsigned>(geta32(p))));
    }
  }
  destroy_bitmap(b);
  return true;
}

// Allegro's pixel under the console's rule: alpha 0 is transparent, any
// other alpha is dropped.
uint32_t under_alpha_rule(uint32_t p) { return alpha_of(p) == 0 ? kTransparentPixel : p & 0xFFFFFFu; }

// Loads `bytes` both ways and compares every pixel, the top byte included;
// with `alpha`, Allegro's pixels go through the alpha rule first.
void expect_allegros_pixels(const TempDir &dir, const std::string &extension, const std::string &bytes,
                            bool alpha = false) {
  const std::string path = dir.file(std::string("image.") + extension);
  write_file(path, bytes);
  int width = 0, height = 0;
  std::vector<uint32_t> expected;
  ASSERT_TRUE(allegro_load(path, extension, width, height, expected)) << "Allegro's loader refused the test file";
  PixelImage got;
  ASSERT_EQ(load_checked_image(path.c_str(), got), 0);
  ASSERT_FALSE(got.empty());
  ASSERT_EQ(got.width, width);
  ASSERT_EQ(got.height, height);
  int differences = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t want = expected[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      if (alpha) want = under_alpha_rule(want);
      if (got.at(x, y) != want && differences++ < 3) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got.at(x, y) << " != " << want;
      }
    }
  }
  EXPECT_EQ(differences, 0);
}

struct Variant {
  const char *name;
  const char *extension;
  std::function<std::string(int w, int h)> write;
  bool alpha = false;  // the file carries alpha (see under_alpha_rule)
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
    {"tga true 32 top-down", "tga", [](int w, int h) { return tga_truecolor(make_truecolor(w, h, 36), 32, false, true); },
     true},
    {"tga gray", "tga", [](int w, int h) { return tga_gray(make_indexed(w, h, 256, 37), false, false); }},
    {"tga rle mapped", "tga", [](int w, int h) { return tga_mapped(make_indexed(w, h, 200, 38), 24, true, false); }},
    {"tga rle true 16", "tga", [](int w, int h) { return tga_truecolor(make_truecolor(w, h, 39), 16, true, true); }},
    {"tga rle true 24", "tga", [](int w, int h) { return tga_truecolor(make_truecolor(w, h, 40), 24, true, false); }},
    {"tga rle true 32", "tga", [](int w, int h) { return tga_truecolor(make_truecolor(w, h, 41), 32, true, false); },
     true},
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
      expect_allegros_pixels(dir, v.extension, v.write(size[0], size[1]), v.alpha);
    }
  }
}

// Pictures in which every value of a channel occurs, so that each way of
// widening a 5-bit, 6-bit or palette channel is compared value by value,
// not only for the values a random picture happens to hold.

// Every 15-bit colour once: red from the row's high bits, green and blue
// from the column, as 8-bit values whose top 5 bits are the 5-bit value.
Image every_15_bit_colour() {
  Image image(256, 128);
  for (int v = 0; v < 32768; ++v) {
    image.at(v % 256, v / 256) = Rgb{static_cast<uint8_t>(((v >> 10) & 31) << 3),
                                     static_cast<uint8_t>(((v >> 5) & 31) << 3), static_cast<uint8_t>((v & 31) << 3)};
  }
  return image;
}

// Every 5-6-5 colour once.
Image every_16_bit_colour() {
  Image image(256, 256);
  for (int v = 0; v < 65536; ++v) {
    image.at(v % 256, v / 256) = Rgb{static_cast<uint8_t>(((v >> 11) & 31) << 3),
                                     static_cast<uint8_t>(((v >> 5) & 63) << 2), static_cast<uint8_t>((v & 31) << 3)};
  }
  return image;
}

// 256 palette entries in which every byte value occurs in every channel,
// each entry used by one column.
Indexed every_palette_byte(int height) {
  Indexed image;
  image.width = 256;
  image.height = height;
  for (int i = 0; i < 256; ++i) {
    image.palette.push_back(
        Rgb{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7 + 3)});
  }
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < 256; ++x) image.pixels.push_back(static_cast<uint8_t>((x + y * 37) & 255));
  }
  return image;
}

// Sets the top bit, which is not colour, in every other 16-bit pixel of
// `count` pixels stored from `at`.
std::string with_top_bits(std::string bytes, size_t at, size_t count) {
  for (size_t i = 1; i < count; i += 2) bytes[at + 2 * i + 1] = static_cast<char>(bytes[at + 2 * i + 1] | 0x80);
  return bytes;
}

// The writers' layouts: a BMP with a 40-byte info header has its pixels
// (or colour table) at 54, a TGA from the writers has a 3-byte id.
constexpr size_t kBmpPixels = 54, kTgaPixels = 18 + 3;

struct Sweep {
  const char *name;
  const char *extension;
  std::function<std::string()> write;
};

const Sweep kSweeps[] = {
    {"bmp 16-bit, every colour", "bmp", [] { return bmp_truecolor(every_15_bit_colour(), 16); }},
    {"bmp 16-bit, every colour, top bits set", "bmp",
     [] { return with_top_bits(bmp_truecolor(every_15_bit_colour(), 16), kBmpPixels, 32768); }},
    {"bmp bitfields 555, every colour", "bmp", [] { return bmp_bitfields(every_15_bit_colour(), BitfieldKind::k555); }},
    {"bmp bitfields 555, every colour, top bits set", "bmp",
     [] { return with_top_bits(bmp_bitfields(every_15_bit_colour(), BitfieldKind::k555), kBmpPixels + 12, 32768); }},
    {"bmp bitfields 565, every colour", "bmp", [] { return bmp_bitfields(every_16_bit_colour(), BitfieldKind::k565); }},
    {"tga true 16, every colour", "tga", [] { return tga_truecolor(every_15_bit_colour(), 16, false, false); }},
    {"tga true 16, every colour, top bits set", "tga",
     [] { return with_top_bits(tga_truecolor(every_15_bit_colour(), 16, false, true), kTgaPixels, 32768); }},
    {"tga rle true 16, every colour", "tga", [] { return tga_truecolor(every_15_bit_colour(), 16, true, false); }},
    {"bmp 8-bit, every palette byte", "bmp", [] { return bmp_indexed(every_palette_byte(4), 8); }},
    {"bmp rle8, every palette byte", "bmp", [] { return bmp_rle(every_palette_byte(4), 8, false); }},
    {"tga mapped 24, every palette byte", "tga", [] { return tga_mapped(every_palette_byte(4), 24, false, false); }},
    {"tga mapped 32, every palette byte", "tga", [] { return tga_mapped(every_palette_byte(4), 32, true, true); }},
    // 16-bit map entries hold 5 bits a channel: all 32 values occur.
    {"tga mapped 16, every 5-bit value", "tga", [] { return tga_mapped(every_palette_byte(4), 16, false, false); }},
    {"tga gray, every level", "tga", [] { return tga_gray(every_palette_byte(4), false, false); }},
    {"pcx 256 colours, every palette byte", "pcx", [] { return pcx_indexed(every_palette_byte(4), true); }},
    {"ilbm, every palette byte", "lbm", [] { return lbm(every_palette_byte(4), LbmOptions{}); }},
    {"pbm, every palette byte", "lbm",
     [] { return lbm(every_palette_byte(4), LbmOptions{true, true, 8, false, false}); }},
    {"pcx 24-bit, every byte", "pcx",
     [] {
       Image image(256, 3);
       for (int x = 0; x < 256; ++x) {
         image.at(x, 0) = Rgb{static_cast<uint8_t>(x), 0, 0};
         image.at(x, 1) = Rgb{0, static_cast<uint8_t>(x), static_cast<uint8_t>(255 - x)};
         image.at(x, 2) = Rgb{static_cast<uint8_t>(x * 3), static_cast<uint8_t>(x * 5), static_cast<uint8_t>(x)};
       }
       return pcx_truecolor(image, 2);
     }},
};

TEST_F(ImageFormats, EveryChannelValueGivesAllegrosColour) {
  for (const Sweep &s : kSweeps) {
    SCOPED_TRACE(s.name);
    expect_allegros_pixels(dir, s.extension, s.write());
  }
}

// Inserts `gap` bytes of `fill` at `at` and moves the BMP's pixel offset
// and file size past them.
std::string with_gap(std::string bytes, size_t at, size_t gap, char fill) {
  bytes.insert(at, gap, fill);
  auto add32 = [&bytes](size_t field, size_t n) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(bytes[field + i])} << (8 * i);
    v += static_cast<uint32_t>(n);
    for (int i = 0; i < 4; ++i) bytes[field + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  add32(2, gap);
  add32(10, gap);
  return bytes;
}

// Layouts the writers do not make: the pixel data starts at the offset the
// file header gives, whatever lies between the headers and it, and the
// bytes after the header up to that offset are the colour table (whole
// 4-byte entries, a last entry of 3 bytes, 3-byte OS/2 entries).
TEST_F(ImageFormats, BmpPixelOffsetAndColourTableAreReadAsAllegroReadsThem) {
  // Pictures using two entries more than the palettes written hold: the
  // bytes inserted after the palette define them.
  auto short_palette = [](int colors, unsigned seed) {
    Indexed image = make_indexed(20, 7, colors, seed);
    image.palette.resize(static_cast<size_t>(colors - 2));
    return image;
  };
  const Indexed small = short_palette(8, 71);
  const Indexed many = short_palette(42, 72);
  struct Case {
    const char *name;
    std::string bytes;
  } cases[] = {
      {"24-bit, 7 bytes before the pixels", with_gap(bmp_truecolor(make_truecolor(20, 7, 73), 24), kBmpPixels, 7, 'x')},
      {"32-bit, 12 bytes before the pixels",
       with_gap(bmp_truecolor(make_truecolor(20, 7, 74), 32), kBmpPixels, 12, 'y')},
      {"os2 24-bit, 3 bytes before the pixels",
       with_gap(bmp_truecolor(make_truecolor(20, 7, 75), 24, BmpHeaderKind::kOs2), 26, 3, 'z')},
      {"16-bit, 4 bytes before the pixels", with_gap(bmp_truecolor(make_truecolor(20, 7, 76), 16), kBmpPixels, 4, 'w')},
      // Extra bytes after the palette are further entries; 8 of them are
      // two entries, 7 are one whole entry and one of 3 bytes.
      {"8-bit, two more entries", with_gap(bmp_indexed(small, 8), kBmpPixels + 4 * 6, 8, 'q')},
      {"4-bit, one entry and one of 3 bytes", with_gap(bmp_indexed(small, 4), kBmpPixels + 4 * 6, 7, 'r')},
      {"os2 8-bit, two more entries",
       with_gap(bmp_indexed(small, 8, BmpHeaderKind::kOs2), 26 + 3 * 6, 6, 's')},
      {"rle8, two more entries", with_gap(bmp_rle(many, 8, true), kBmpPixels + 4 * 40, 8, 't')},
      // 260 entries' worth of table: only 256 are read, the rest skipped.
      {"8-bit, a table longer than 256 entries",
       with_gap(bmp_indexed(every_palette_byte(3), 8), kBmpPixels + 4 * 256, 16, 'u')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    expect_allegros_pixels(dir, "bmp", c.bytes);
  }
}

// The writers' PCX runs stay inside one plane of one scanline. A run may
// go on into the next plane, and a run past the scanline's end is cut off
// there (the next scanline starts with the next run); runs of length 0 do
// nothing. Streams made of such runs, after the writers' headers.
std::string pcx_with_long_runs(const std::string &written, int width, int height, int planes, int padding,
                               unsigned seed) {
  std::string s = written.substr(0, 128);
  const int line_bytes = (width + padding) * planes;
  unsigned state = seed;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
  };
  for (int y = 0; y < height; ++y) {
    int x = 0;
    while (x < line_bytes) {
      const int count = static_cast<int>(next() % 64);
      s += static_cast<char>(0xC0 | count);
      s += static_cast<char>(next() & 0xFF);
      x += count;
    }
  }
  if (planes == 1) {
    s += '\x0c';
    for (int i = 0; i < 768; ++i) s += static_cast<char>(next() & 0xFF);
  }
  return s;
}

TEST_F(ImageFormats, PcxRunsAcrossPlanesAndPastTheLineGiveAllegrosPixels) {
  const struct {
    const char *name;
    int width, height, planes, padding;
  } cases[] = {
      {"24-bit", 50, 9, 3, 0},
      {"24-bit padded lines", 50, 9, 3, 5},
      {"24-bit, lines shorter than a run", 7, 12, 3, 1},
      {"8-bit", 70, 9, 1, 0},
      {"8-bit padded lines", 70, 9, 1, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string header = c.planes == 3 ? pcx_truecolor(make_truecolor(c.width, c.height, 81), c.padding)
                                             : pcx_indexed(make_indexed(c.width, c.height, 256, 82), true, c.padding);
    expect_allegros_pixels(dir, "pcx", pcx_with_long_runs(header, c.width, c.height, c.planes, c.padding, 83));
  }
}

// A valid file cut short anywhere is refused: no prefix of these files is
// a complete image (each ends with its pixel data or the palette after it).
TEST_F(ImageFormats, EveryPrefixOfAValidFileIsRefused) {
  for (const Variant &v : kVariants) {
    SCOPED_TRACE(v.name);
    const std::string bytes = v.write(16, 6);
    const ImageFormat format = image_format_for_path((std::string("x.") + v.extension).c_str());
    PixelImage whole;
    ASSERT_EQ(decode_image(format, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), whole), 0);
    ASSERT_FALSE(whole.empty());
    int accepted = 0;
    for (size_t n = 0; n < bytes.size(); ++n) {
      // A copy of exactly n bytes, so that reading past it is caught.
      std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<long>(n));
      PixelImage b;
      const int result = decode_image(format, prefix.data(), prefix.size(), b);
      if (result != -1 || !b.empty()) {
        if (accepted++ < 3) ADD_FAILURE() << "accepted the first " << n << " of " << bytes.size() << " bytes";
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
    PixelImage b;
    ASSERT_EQ(load_checked_image(path.c_str(), b), 0);
    ASSERT_EQ(b.width, 24);
    ASSERT_EQ(b.height, 10);
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 24; ++x) {
        Rgb want = c.is_indexed ? indexed.palette[indexed.at(x, y)] : rgb.at(x, y);
        if (c.is_indexed) {
          // 6-bit entries widened as Allegro widens them.
          auto widen = [](uint8_t v) { return static_cast<uint8_t>((v >> 2) * 4 + (v >> 2) / 16); };
          want = Rgb{widen(want.r), widen(want.g), widen(want.b)};
        }
        // None of these variants has alpha: the top byte is clear.
        ASSERT_EQ(b.at(x, y), make_rgb(want.r, want.g, want.b)) << x << "," << y;
      }
    }
  }
}

// In the indexed PNG with tRNS, entry 0 (the colour of pixel 0,0) is fully
// transparent: its pixels load as kTransparentPixel.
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
    PixelImage b;
    ASSERT_EQ(load_checked_image(path.c_str(), b), 0);
    ASSERT_EQ(b.width, 192);
    ASSERT_EQ(b.height, 120);
    for (int y = 0; y < 120; y += 7) {
      for (int x = 0; x < 192; x += 5) {
        const uint32_t p = b.at(x, y);
        if (kind == PngKind::kPaletteTrns && source.at(x, y) == source.at(0, 0)) {
          ASSERT_EQ(p, kTransparentPixel);
          continue;
        }
        ASSERT_EQ(alpha_of(p), 0u);
        ASSERT_EQ(red_of(p), source.at(x, y).r);
        ASSERT_EQ(green_of(p), source.at(x, y).g);
        ASSERT_EQ(blue_of(p), source.at(x, y).b);
      }
    }
  }
}

}  // namespace
