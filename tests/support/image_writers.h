// Writers of valid BMP, TGA, PCX and LBM files in every variant that the
// image loaders read, written from the formats' layouts for the tests (and
// as seeds for the fuzz targets). Each returns the whole file as bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace testing_support {

// An image of palette indices.
struct Indexed {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // row 0 at the top
  std::vector<Rgb> palette;
  uint8_t &at(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A test picture with runs, single pixels and every palette entry in use
// (indices below `colors`).
Indexed make_indexed(int width, int height, int colors, unsigned seed);
// A true-colour test picture with runs and noise.
Image make_truecolor(int width, int height, unsigned seed);

enum class BmpHeaderKind { kWindows, kWindowsTopDown, kOs2 };
// Uncompressed indexed BMP of 1, 4 or 8 bits a pixel with the image's palette.
std::string bmp_indexed(const Indexed &image, int bits, BmpHeaderKind kind = BmpHeaderKind::kWindows);
// RLE8 (bits 8) or RLE4 (bits 4). With `skip_zero`, pixels of index 0 at a
// row's end are left out (end of line) and runs of them inside a row are
// jumped over with delta escapes.
std::string bmp_rle(const Indexed &image, int bits, bool skip_zero);
// Uncompressed 16 (5-5-5), 24 or 32-bit BMP.
std::string bmp_truecolor(const Image &image, int bits, BmpHeaderKind kind = BmpHeaderKind::kWindows);
enum class BitfieldKind { k555, k565, k888 };
std::string bmp_bitfields(const Image &image, BitfieldKind kind, bool top_down = false);

// Colour-mapped TGA (8-bit indices; map entries of 16, 24 or 32 bits).
std::string tga_mapped(const Indexed &image, int entry_bits, bool rle, bool top_down);
// True-colour TGA of 16, 24 or 32 bits (alpha from `alpha`, else 255).
std::string tga_truecolor(const Image &image, int bits, bool rle, bool top_down);
// Gray TGA; the image's indices are the gray levels.
std::string tga_gray(const Indexed &image, bool rle, bool top_down);

// 8-bit PCX with a trailing 256-colour palette, or (with_palette false and
// at most 16 colours) with only the header's 16-colour palette.
// `padding` bytes are added to each scanline.
std::string pcx_indexed(const Indexed &image, bool with_palette, int padding = 0);
// 24-bit PCX (three planes).
std::string pcx_truecolor(const Image &image, int padding = 0);

struct LbmOptions {
  bool pbm = false;          // chunky PBM instead of planar ILBM
  bool compressed = true;    // ByteRun1
  int planes = 8;            // ILBM bit planes (indices must fit)
  bool cmap_after_body = false;
  bool extra_chunk = false;  // an odd-sized chunk the reader must skip
};
std::string lbm(const Indexed &image, const LbmOptions &options);

}  // namespace testing_support
