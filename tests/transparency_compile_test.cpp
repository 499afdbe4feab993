// Transparency as the console has it, through the whole compiler: however
// a file says that a pixel is transparent (an alpha channel, a tRNS palette
// entry, whatever colour the pixel hides), the skin file comes out the
// same, and opaque pixels of the same RGB as the key stay opaque.

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/test_support.h"

using namespace testing_support;

namespace {

const Rgb kBlack{0, 0, 0};
const Rgb kWhite{255, 255, 255};
const Rgb kFill{230, 190, 40};

// What each playfield pixel is: the key (transparent), an outline or fill.
enum class Part { kKey, kOutline, kInside };

// The Bomb's cell (0,9) gets an outlined square; everything else is key.
Part part_at(int x, int y) {
  if (x >= 2 && x < 10 && y >= 110 && y < 118) {
    return (x == 2 || x == 9 || y == 110 || y == 117) ? Part::kOutline : Part::kInside;
  }
  return Part::kKey;
}

// An 8-bit indexed PNG: entry 0 black and transparent (tRNS), entry 1
// black and opaque, entry 2 the fill.
void write_trns_playfield(const std::string &path) {
  FILE *file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, 192, 120, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color palette[3] = {{0, 0, 0}, {0, 0, 0}, {kFill.r, kFill.g, kFill.b}};
  png_set_PLTE(png, info, palette, 3);
  png_byte alpha[1] = {0};
  png_set_tRNS(png, info, alpha, 1, nullptr);
  png_write_info(png, info);
  std::vector<png_byte> row(192);
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 192; ++x) {
      const Part p = part_at(x, y);
      row[static_cast<size_t>(x)] = p == Part::kKey ? 0 : p == Part::kOutline ? 1 : 2;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// The same pixels as RGBA; the key's hidden colour is black, or black and
// white in turns.
void write_rgba_playfield(const std::string &path, bool mixed_hidden) {
  Image image(192, 120);
  image.alpha.assign(image.pixels.size(), 255);
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 192; ++x) {
      const Part p = part_at(x, y);
      const size_t i = static_cast<size_t>(y) * 192 + static_cast<size_t>(x);
      if (p == Part::kKey) {
        image.pixels[i] = mixed_hidden && (x + y) % 2 == 1 ? kWhite : kBlack;
        image.alpha[i] = 0;
      } else {
        image.pixels[i] = p == Part::kOutline ? kBlack : kFill;
      }
    }
  }
  write_png(path, image, PngKind::kRgba);
}

std::string compile_with(const TempDir &dir, const std::string &playfield) {
  write_png(dir.file("bg.png"), Image(240, 160, Rgb{20, 40, 80}));
  write_file(dir.file("skin.ini"), "BG=bg.png\nPF=" + playfield + "\n");
  const RunResult r = run_program({program_path("dravik"), "skin.ini", "out.Quilx"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");
  return read_file(dir.file("out.Quilx"));
}

TEST(TransparencyCompile, EveryWayOfSayingTransparentGivesTheSameSkin) {
  TempDir dir;
  write_trns_playfield(dir.file("trns.png"));
  write_rgba_playfield(dir.file("rgba.png"), false);
  write_rgba_playfield(dir.file("mixed.png"), true);
  const std::string trns = compile_with(dir, "trns.png");
  const std::string rgba = compile_with(dir, "rgba.png");
  const std::string mixed = compile_with(dir, "mixed.png");
  ASSERT_EQ(trns.size(), 22952u);
  EXPECT_TRUE(trns == rgba) << "tRNS and RGBA twins differ";
  EXPECT_TRUE(mixed == rgba) << "hidden colours changed the skin";

  // The Bomb keeps its black outline as an opaque colour: in its cell tile
  // the outline pixels are not index 0, and the key around it is.
  DecodedSkin skin;
  ASSERT_TRUE(decode_skin(rgba, skin));
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 12; ++x) {
      const Part p = part_at(x, 108 + y);
      if (p == Part::kKey) {
        EXPECT_EQ(skin.cells[32][y][x], 0) << x << "," << y;
      } else {
        EXPECT_NE(skin.cells[32][y][x], 0) << x << "," << y;
      }
    }
  }
  // The outline's palette entry is black on the console.
  const int outline = skin.cells[32][2][2];
  EXPECT_EQ(skin.palettes[4][outline], 0x0000);
}

}  // namespace
