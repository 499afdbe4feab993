// dravik-fit: Oklab against published values, the JPEG decoder, and whole
// fits checked by the real dravik and dravik-check.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "color/ciede2000.h"
#include "color/cielab.h"
#include "color/oklab.h"
#include "core/skin_regions.h"
#include "imageio/image_decoders.h"
#include "imageio/image_intake.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

// CIELAB and CIEDE2000 are tested with the colour difference itself
// (color_difference_test); Oklab, which only the fitter uses, here.
TEST(Oklab, WhiteAndRedMatchTheirPublishedValues) {
  // Oklab of white is (1, 0, 0) and of red (0.6280, 0.2249, 0.1258).
  const Lab white = oklab_of(0xFFFFFF), red = oklab_of(0xFF0000);
  EXPECT_NEAR(white.l, 1.0, 1e-4);
  EXPECT_NEAR(white.a, 0.0, 1e-4);
  EXPECT_NEAR(red.l, 0.6280, 1e-3);
  EXPECT_NEAR(red.a, 0.2249, 1e-3);
  EXPECT_NEAR(red.b, 0.1258, 1e-3);
}

// --- JPEG ---

std::string encode_jpeg(const Image &image, int quality) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char *buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(image.width) * 3);
  while (info.next_scanline < info.image_height) {
    for (int x = 0; x < image.width; ++x) {
      const Rgb &c = image.at(x, static_cast<int>(info.next_scanline));
      row[3 * x] = c.r;
      row[3 * x + 1] = c.g;
      row[3 * x + 2] = c.b;
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::string out(reinterpret_cast<char *>(buffer), size);
  jpeg_destroy_compress(&info);
  free(buffer);
  return out;
}

uint32_t next_noise(uint32_t &state) {
  state = state * 1103515245u + 12345u;
  return state >> 8;
}

Image noise_image(int w, int h, uint32_t seed) {
  Image image(w, h);
  uint32_t s = seed;
  for (Rgb &c : image.pixels) {
    const uint32_t v = next_noise(s);
    c = Rgb{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
  }
  return image;
}

Image gradient_image(int w, int h) {
  Image image(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      image.at(x, y) = Rgb{static_cast<uint8_t>(x * 255 / (w - 1)), static_cast<uint8_t>(y * 255 / (h - 1)),
                           static_cast<uint8_t>(128 + (x - y) / 4)};
    }
  }
  return image;
}

TEST(JpegDecoder, DecodesWhatLibjpegEncodedCloseToTheSource) {
  const Image source = gradient_image(64, 40);
  const std::string bytes = encode_jpeg(source, 95);
  PixelImage out;
  ASSERT_EQ(decode_jpeg(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), out), 0);
  ASSERT_EQ(out.width, 64);
  ASSERT_EQ(out.height, 40);
  long worst = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 64; ++x) {
      const Rgb &c = source.at(x, y);
      const uint32_t p = out.at(x, y);
      for (long d : {long(red_of(p)) - c.r, long(green_of(p)) - c.g, long(blue_of(p)) - c.b}) worst = std::max(worst, std::labs(d));
      EXPECT_EQ(alpha_of(p), 0u);
    }
  }
  EXPECT_LE(worst, 12);
}

TEST(JpegDecoder, RefusesEveryTruncationAndDamageWithoutCrashing) {
  const std::string bytes = encode_jpeg(noise_image(32, 24, 7), 80);
  PixelImage out;
  for (size_t cut : {size_t{0}, size_t{3}, size_t{20}, bytes.size() / 2, bytes.size() - 2}) {
    EXPECT_EQ(decode_jpeg(reinterpret_cast<const uint8_t *>(bytes.data()), cut, out), -1) << cut;
    EXPECT_TRUE(out.empty());
  }
  // A header claiming 60000 x 60000 pixels is refused before any pixel exists.
  std::string huge = bytes;
  const size_t sof = huge.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  huge[sof + 5] = static_cast<char>(0xEA);
  huge[sof + 6] = static_cast<char>(0x60);
  huge[sof + 7] = static_cast<char>(0xEA);
  huge[sof + 8] = static_cast<char>(0x60);
  EXPECT_EQ(decode_jpeg(reinterpret_cast<const uint8_t *>(huge.data()), huge.size(), out), -1);
  EXPECT_EQ(image_format_for_path("photo.JPG"), ImageFormat::kJpeg);
  EXPECT_EQ(image_format_for_path("photo.jpeg"), ImageFormat::kJpeg);
}

// --- Whole fits ---

const char kSettings[] = "[Music] Music=fit\nMusicBPM=120\n[Sounds] MoveFreq=1872\n";

struct SkinSources {
  Image bg{240, 160}, inner{192, 120}, pf{192, 120};
  bool with_inner = true;
  PngKind pf_kind = PngKind::kRgb;
  std::string bg_name = "bg.png";
};

void write_sources(const TempDir &dir, const SkinSources &s) {
  if (s.bg_name == "bg.jpg") {
    write_file(dir.file("bg.jpg"), encode_jpeg(s.bg, 90));
  } else {
    write_png(dir.file(s.bg_name), s.bg);
  }
  if (s.with_inner) write_png(dir.file("inner.png"), s.inner);
  write_png(dir.file("pf.png"), s.pf, s.pf_kind);
  std::string ini = "[Skin] BG=" + s.bg_name + "\n";
  if (s.with_inner) ini += "InnerBG=inner.png\n";
  ini += "PF=pf.png\n";
  ini += kSettings;
  write_file(dir.file("skin.ini"), ini);
}

// Runs dravik-fit in `dir`, then the real dravik and dravik-check on what
// it wrote; both must be silent about problems.
RunResult fit_and_check(const TempDir &dir, const std::vector<std::string> &options = {}) {
  std::vector<std::string> argv{program_path("dravik-fit")};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("skin.ini");
  argv.push_back("out");
  const RunResult fit = run_program(argv, dir.path());
  EXPECT_EQ(fit.status, 0) << fit.out << fit.err;
  if (fit.status != 0) return fit;
  const std::string out = dir.file("out");
  const RunResult compiled = run_program({program_path("dravik"), "skin.ini", "x.Quilx"}, out);
  EXPECT_EQ(compiled.status, 0);
  EXPECT_EQ(compiled.out, "") << "dravik printed:\n" << compiled.out;
  EXPECT_EQ(read_file(out + "/x.Quilx").size(), 22952u);
  const RunResult checked = run_program({program_path("dravik-check"), "skin.ini"}, out);
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_EQ(checked.out.find(": error:"), std::string::npos) << checked.out;
  EXPECT_EQ(checked.out.find(": warning:"), std::string::npos) << checked.out;
  return fit;
}

int distinct_colors(const std::vector<Rgb> &pixels) {
  std::vector<uint32_t> all;
  for (const Rgb &c : pixels) all.push_back((uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b);
  std::sort(all.begin(), all.end());
  return static_cast<int>(std::unique(all.begin(), all.end()) - all.begin());
}

std::vector<Rgb> frame_pixels(const Image &bg) {
  std::vector<Rgb> out;
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 240; ++x) {
      if (x < 32 || x >= 224 || y < 32 || y >= 152) out.push_back(bg.at(x, y));
    }
  }
  return out;
}

std::vector<Rgb> cell_pixels(const Image &pf, int region) {
  std::vector<Rgb> out;
  for (int cell = kRegions[region].first_cell; cell <= kRegions[region].last_cell; ++cell) {
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 12; ++x) out.push_back(pf.at(kSheetCells[cell].column * 12 + x, kSheetCells[cell].row * 12 + y));
    }
  }
  return out;
}

// A playfield whose every read cell is noise on the transparent colour.
Image noisy_playfield(uint32_t seed, Rgb transparent) {
  Image pf = noise_image(192, 120, seed);
  pf.fill_rect(0, 0, 12, 12, transparent);
  for (int i = 0; i < 120; i += 7) pf.at(i % 192, i) = transparent;
  return pf;
}

const Rgb kMagenta{255, 0, 255};

TEST(Fit, EveryRegionOverTheLimitAtOnceCompilesSilently) {
  TempDir dir;
  SkinSources s;
  s.bg = noise_image(240, 160, 1);
  s.inner = gradient_image(192, 120);
  s.pf = noisy_playfield(3, kMagenta);
  write_sources(dir, s);
  const RunResult r = fit_and_check(dir);
  const Image bg = read_png(dir.file("out/background.png")), pf = read_png(dir.file("out/playfield.png"));
  const Image inner = read_png(dir.file("out/inner.png"));
  EXPECT_LE(distinct_colors(frame_pixels(bg)), 16);
  EXPECT_LE(distinct_colors(inner.pixels), 16);
  for (int region = kHBlocksRegion; region < kRegionCount; ++region) {
    std::vector<Rgb> opaque;
    for (const Rgb &c : cell_pixels(pf, region)) {
      if (c != kMagenta) opaque.push_back(c);
    }
    EXPECT_LE(distinct_colors(opaque), 15) << kRegions[region].name;
  }
  // Every pixel of the transparent colour stays, and no other becomes it.
  for (size_t i = 0; i < pf.pixels.size(); ++i) EXPECT_EQ(pf.pixels[i] == kMagenta, s.pf.pixels[i] == kMagenta) << i;
  // One report line for each region.
  for (const SkinRegion &region : kRegions) EXPECT_NE(r.out.find(std::string(region.name) + ": "), std::string::npos);
  // Cells the game never reads are as drawn (column 13 to 15, row 6).
  for (int y = 0; y < 120; ++y) {
    for (int x = 156; x < 192; ++x) EXPECT_EQ(pf.at(x, y), s.pf.at(x, y));
  }
  for (int x = 0; x < 192; ++x) EXPECT_EQ(pf.at(x, 75), s.pf.at(x, 75));
}

// A smooth picture of some hundreds of shown colours: four corners blended.
Image corner_blend(int w, int h, const Rgb corners[4]) {
  Image image(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double u = static_cast<double>(x) / (w - 1), v = static_cast<double>(y) / (h - 1);
      auto mix = [&](uint8_t Rgb::*channel) {
        const double top = (1 - u) * corners[0].*channel + u * corners[1].*channel;
        const double bottom = (1 - u) * corners[2].*channel + u * corners[3].*channel;
        return static_cast<uint8_t>((1 - v) * top + v * bottom + 0.5);
      };
      image.at(x, y) = Rgb{mix(&Rgb::r), mix(&Rgb::g), mix(&Rgb::b)};
    }
  }
  return image;
}

// CIEDE2000 between two 8-bit colours as the console shows them, through
// the test support's own curve.
double shown_ciede(Rgb x, Rgb y) {
  auto lab = [](Rgb c) {
    const Rgb s = widen_bgr555(expected_bgr555(c));
    return lab_of((uint32_t{s.r} << 16) | (uint32_t{s.g} << 8) | s.b);
  };
  return ciede2000(lab(x), lab(y));
}

// A small area (3x3) of a colour that stands apart from a smooth meadow of
// greens keeps a colour near its own, as the eye expects, though a palette
// chosen for the mean error alone would give its nine pixels to the
// meadow's entries (which it did: moved by 41 and 47). Judged on the
// written image: the mean, as shown, of the area's pixels.
TEST(Fit, ASmallAreaOfADistinctColourKeepsAColourNearItsOwn) {
  const Rgb meadow[4] = {{0x0c, 0x3c, 0x08}, {0x60, 0xa0, 0x20}, {0x30, 0x50, 0xa0}, {0xb0, 0xe8, 0x78}};
  struct Case {
    const char *name;
    Rgb patch;
  };
  const Case cases[] = {{"pale pink", {0xf0, 0xc8, 0xd8}}, {"red", {0xd0, 0x20, 0x20}}};
  for (const Case &c : cases) {
    TempDir dir;
    SkinSources s;
    s.bg = Image(240, 160, Rgb{0x30, 0x50, 0x80});
    s.inner = corner_blend(192, 120, meadow);
    s.inner.fill_rect(90, 50, 3, 3, c.patch);
    s.pf = Image(192, 120, Rgb{0x80, 0xa0, 0x40});
    s.pf.fill_rect(0, 0, 12, 12, kMagenta);
    write_sources(dir, s);
    fit_and_check(dir);
    const Image inner = read_png(dir.file("out/inner.png"));
    ASSERT_EQ(inner.width, 192) << c.name;
    EXPECT_GT(distinct_colors(s.inner.pixels), 16) << c.name;  // the meadow is fitted
    EXPECT_LE(distinct_colors(inner.pixels), 16) << c.name;
    double sum = 0;
    for (int y = 50; y < 53; ++y) {
      for (int x = 90; x < 93; ++x) sum += shown_ciede(inner.at(x, y), c.patch);
    }
    EXPECT_LE(sum / 9, 10.0) << c.name;
  }
}

// In a strip of sprites a small distinct area is served from a smaller
// move on than in a background, at a larger share of the strip's own
// error (the strip is a small part of the skin): a 6x1 blue mark in an H
// block of a smooth meadow moved by 8 and now keeps its colour. Judged on
// the written playfield: the mean CIEDE2000, as shown, of the mark's
// pixels from the colour drawn.
TEST(Fit, ASmallDistinctMarkInASpriteCellKeepsItsColour) {
  const Rgb meadow[4] = {{0x0c, 0x3c, 0x08}, {0x60, 0xa0, 0x20}, {0x30, 0x50, 0xa0}, {0xb0, 0xe8, 0x78}};
  const Rgb mark{0x40, 0x60, 0xe0};
  TempDir dir;
  SkinSources s;
  s.bg = Image(240, 160, Rgb{0x30, 0x50, 0x80});
  s.inner = Image(192, 120, Rgb{0x40, 0x40, 0x40});
  s.pf = corner_blend(192, 120, meadow);
  s.pf.fill_rect(0, 0, 12, 12, kMagenta);
  // H block 0 is the cell at column 6, row 4.
  ASSERT_EQ(kSheetCells[kRegions[kHBlocksRegion].first_cell].column, 6);
  ASSERT_EQ(kSheetCells[kRegions[kHBlocksRegion].first_cell].row, 4);
  s.pf.fill_rect(75, 52, 6, 1, mark);
  write_sources(dir, s);
  fit_and_check(dir);
  const Image pf = read_png(dir.file("out/playfield.png"));
  ASSERT_EQ(pf.width, 192);
  EXPECT_GT(distinct_colors(cell_pixels(s.pf, kHBlocksRegion)), 15);  // the strip is fitted
  EXPECT_LE(distinct_colors(cell_pixels(pf, kHBlocksRegion)), 15);
  double sum = 0;
  for (int x = 75; x < 81; ++x) sum += shown_ciede(pf.at(x, 52), mark);
  EXPECT_LE(sum / 6, 6.0);
}

TEST(Fit, ASkinThatCompilesComesBackUnchangedToTheSameBytes) {
  TempDir dir;
  const std::string kitten = source_path("examples/kitten");
  for (const char *name : {"kitten.ini", "background.png", "inner.png", "playfield.png"}) {
    write_file(dir.file(name), read_file(kitten + "/" + name));
  }
  ASSERT_EQ(run_program({program_path("dravik"), "kitten.ini", "a.Quilx"}, dir.path()).status, 0);
  const RunResult fit = run_program({program_path("dravik-fit"), "kitten.ini", "out"}, dir.path());
  ASSERT_EQ(fit.status, 0) << fit.out;
  ASSERT_EQ(run_program({program_path("dravik"), "kitten.ini", "b.Quilx"}, dir.file("out")).status, 0);
  EXPECT_EQ(read_file(dir.file("a.Quilx")), read_file(dir.file("out/b.Quilx")));
  EXPECT_EQ(read_png(dir.file("background.png")).pixels, read_png(dir.file("out/background.png")).pixels);
  EXPECT_EQ(read_png(dir.file("playfield.png")).pixels, read_png(dir.file("out/playfield.png")).pixels);
  // Every setting as written.
  const std::string ini = read_file(dir.file("out/kitten.ini"));
  EXPECT_NE(ini.find("[Sounds] MoveFreq=1872\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("[Skin] BG=background.png\n"), std::string::npos) << ini;
}

TEST(Fit, FullyTransparentPixelsTakeTheTransparentColourWhateverTheyHide) {
  TempDir dir;
  SkinSources s;
  s.bg = gradient_image(240, 160);
  s.inner = gradient_image(192, 120);
  s.pf = noisy_playfield(5, Rgb{10, 200, 30});
  s.pf.alpha.assign(s.pf.pixels.size(), 255);
  // The top-left cell and a diagonal of every cell: alpha 0 over noise.
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 192; ++x) {
      if ((x < 12 && y < 12) || x % 12 == y % 12) s.pf.alpha[static_cast<size_t>(y) * 192 + x] = 0;
    }
  }
  s.pf_kind = PngKind::kRgba;
  write_sources(dir, s);
  fit_and_check(dir);
  const Image pf = read_png(dir.file("out/playfield.png"));
  // Pixel (0,0) is transparent and has no colour: the fitter picks one that
  // no opaque pixel of the playfield uses, and every transparent pixel
  // takes it, whatever it hid.
  const Rgb transparent = pf.at(0, 0);
  for (size_t i = 0; i < pf.pixels.size(); ++i) {
    if (s.pf.alpha[i] == 0) {
      EXPECT_EQ(pf.pixels[i], transparent) << i;
    } else {
      // (An opaque pixel may still become transparent as a fringe.)
      EXPECT_NE(s.pf.pixels[i], transparent) << i;
    }
  }
  EXPECT_TRUE(pf.alpha.empty());  // written without alpha
}

TEST(Fit, AFringeAroundTheTransparentColourGetsNoEntryOfItsOwn) {
  TempDir dir;
  SkinSources s;
  s.bg = gradient_image(240, 160);
  s.inner = gradient_image(192, 120);
  s.pf = Image(192, 120, kMagenta);
  // H blocks: fifteen blocks, each a solid square of its own colour with a
  // one-pixel ring half way to the transparent magenta: 30 colours.
  for (int cell = 0; cell < 15; ++cell) {
    const int cx = kSheetCells[cell].column * 12, cy = kSheetCells[cell].row * 12;
    const Rgb solid{static_cast<uint8_t>(cell * 16), static_cast<uint8_t>(255 - cell * 12), static_cast<uint8_t>(40)};
    const Rgb ring{static_cast<uint8_t>((solid.r + 255) / 2), static_cast<uint8_t>(solid.g / 2), static_cast<uint8_t>((solid.b + 255) / 2)};
    s.pf.fill_rect(cx + 2, cy + 2, 8, 8, ring);
    s.pf.fill_rect(cx + 3, cy + 3, 6, 6, solid);
  }
  write_sources(dir, s);
  const RunResult r = fit_and_check(dir);
  EXPECT_NE(r.out.find("H blocks: 420 anti-aliasing pixels"), std::string::npos) << r.out;
  const Image pf = read_png(dir.file("out/playfield.png"));
  // The fifteen solid colours survive exactly; ring pixels became
  // transparent or one of the solid colours.
  for (int cell = 0; cell < 15; ++cell) {
    const int cx = kSheetCells[cell].column * 12, cy = kSheetCells[cell].row * 12;
    int kept = 0;
    for (int y = 3; y < 9; ++y) {
      for (int x = 3; x < 9; ++x) kept += pf.at(cx + x, cy + y) == s.pf.at(cx + x, cy + y);
    }
    EXPECT_EQ(kept, 36) << cell;
    std::vector<Rgb> solids;
    for (int c = 0; c < 15; ++c) solids.push_back(pf.at(kSheetCells[c].column * 12 + 5, kSheetCells[c].row * 12 + 5));
    for (int x = 2; x < 10; ++x) {
      const Rgb c = pf.at(cx + x, cy + 2);
      EXPECT_TRUE(c == kMagenta || std::find(solids.begin(), solids.end(), c) != solids.end()) << cell << "," << x;
    }
  }
}

TEST(Fit, TwoFullBackgroundsWithNothingInCommonGetAColourInCommon) {
  TempDir dir;
  SkinSources s;
  // 16 colours in the frame, 16 others inside: each fits alone, but
  // together dravik would warn about 31 colours.
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 240; ++x) s.bg.at(x, y) = Rgb{static_cast<uint8_t>((x / 15) * 16), 40, 200};
  }
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 192; ++x) s.inner.at(x, y) = Rgb{60, static_cast<uint8_t>((x / 12) * 16 + 8), 90};
  }
  s.pf = Image(192, 120, kMagenta);
  write_sources(dir, s);
  ASSERT_NE(run_program({program_path("dravik"), "skin.ini", "x.Quilx"}, dir.path()).out.find("31 colors"),
            std::string::npos);
  fit_and_check(dir);
}

TEST(Fit, AJpegBackgroundOfAnotherSizeIsScaledAndSaysSo) {
  TempDir dir;
  SkinSources s;
  s.bg = gradient_image(480, 200);
  s.bg_name = "bg.jpg";
  s.inner = noise_image(192, 120, 9);
  s.pf = noisy_playfield(11, kMagenta);
  write_sources(dir, s);
  const RunResult r = fit_and_check(dir);
  EXPECT_NE(r.out.find("bg.jpg: 480x200 scaled to cover 240x160 and centre-cropped\n"), std::string::npos) << r.out;
  const Image bg = read_png(dir.file("out/background.png"));
  EXPECT_EQ(bg.width, 240);
  EXPECT_EQ(bg.height, 160);
  // Centred: the middle of the output is the middle of the source.
  const Rgb middle = bg.at(120, 10);
  EXPECT_NEAR(middle.r, 127, 30);

  // --no-scale refuses it as dravik does, and writes nothing.
  const RunResult refused = run_program({program_path("dravik-fit"), "--no-scale", "skin.ini", "out2"}, dir.path());
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.out.find("480"), std::string::npos) << refused.out;
  EXPECT_FALSE(file_exists(dir.file("out2")));
}

TEST(Fit, APlayfieldOfAnotherSizeIsRefusedAndNothingIsWritten) {
  TempDir dir;
  SkinSources s;
  s.pf = Image(100, 100, kMagenta);
  write_sources(dir, s);
  ASSERT_EQ(mkdir(dir.file("out").c_str(), 0777), 0);
  write_file(dir.file("out/keep.txt"), "mine");
  const RunResult r = run_program({program_path("dravik-fit"), "skin.ini", "out"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(list_dir(dir.file("out")), std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(read_file(dir.file("out/keep.txt")), "mine");
}

// Changing one region's source changes no pixel of the others, whatever the
// dither.
class FitDither : public ::testing::TestWithParam<const char *> {};

TEST_P(FitDither, ChangingOneRegionChangesNoOtherRegion) {
  SkinSources a;
  a.bg = noise_image(240, 160, 21);
  a.inner = gradient_image(192, 120);
  a.pf = noisy_playfield(23, kMagenta);
  SkinSources b = a;
  // Another Bomb (cell 0,9) and another inner background.
  Image bomb_noise = noise_image(12, 12, 99);
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 12; ++x) b.pf.at(x, 108 + y) = bomb_noise.at(x, y);
  }
  b.inner = noise_image(192, 120, 77);
  TempDir da, db;
  write_sources(da, a);
  write_sources(db, b);
  const std::vector<std::string> options{"--dither", GetParam()};
  fit_and_check(da, options);
  fit_and_check(db, options);
  const Image pa = read_png(da.file("out/playfield.png")), pb = read_png(db.file("out/playfield.png"));
  for (int region = kHBlocksRegion; region < kRegionCount; ++region) {
    if (region == kBombRegion) continue;
    EXPECT_EQ(cell_pixels(pa, region), cell_pixels(pb, region)) << kRegions[region].name;
  }
  EXPECT_NE(cell_pixels(pa, kBombRegion), cell_pixels(pb, kBombRegion));
  // The same input gives the same bytes.
  TempDir again;
  write_sources(again, a);
  fit_and_check(again, options);
  for (const char *name : {"background.png", "inner.png", "playfield.png", "skin.ini"}) {
    EXPECT_EQ(read_file(da.file(std::string("out/") + name)), read_file(again.file(std::string("out/") + name)));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, FitDither, ::testing::Values("none", "ordered", "diffusion"),
                         [](const ::testing::TestParamInfo<const char *> &p) { return std::string(p.param); });

}  // namespace
