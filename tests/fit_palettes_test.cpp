// dravik-fit with colours asked for from outside, run as a program, and
// the choice of entries under those rules on its own:
// --palette (every written pixel shows as one of the file's colours),
// --palette REGION=FILE (that region only), --keep (kept colours stay
// exactly), --like (a refit keeps the previous entries), and the palettes
// dravik-unpack exports giving back the same skin. Shown colours are
// worked out with the test support's own curve, skins decoded by its own
// decoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/skin_regions.h"
#include "fit/palette_rules.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

// The transparent colour of the playfield sheet: write_skin paints the sheet's top-left cell with
// it, and region_pixels leaves out the sheet pixels that have it.
const Rgb kMagenta{255, 0, 255};

// Random colours in place of smooth ones, far more of them than a palette holds. The standard
// fixes the sequence mt19937 gives for a seed, so a test sees the same picture on each run.
Image noise(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  Image image(w, h);
  for (Rgb &c : image.pixels) {
    // The braces evaluate their values left to right, so red, green and blue take three successive
    // draws in that order; parentheses would leave the order to the compiler.
    c = Rgb{static_cast<uint8_t>(rng() & 255), static_cast<uint8_t>(rng() & 255), static_cast<uint8_t>(rng() & 255)};
  }
  return image;
}

// Smooth colours, as a photograph has them: a diagonal blend of three.
Image blend(int w, int h, int shift) {
  Image image(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Red and blue wrap at 256, so a shift puts a hard edge into the smooth art: with w 192 and
      // shift 40, column 163 gives 216 + 40 = 256, which becomes 0. Green follows y alone and
      // reaches no more than 254.
      image.at(x, y) = Rgb{static_cast<uint8_t>((x * 255 / w + shift) & 255), static_cast<uint8_t>(y * 255 / h),
                           static_cast<uint8_t>(((x + y) * 127 / (w + h) + 64 + shift / 2) & 255)};
    }
  }
  return image;
}

// The art a test starts from, at the sizes the skin needs: the whole screen, the 192x120 window
// inside it, and a sheet of 16 by 10 cells of 12 pixels. Tests paint their patches onto a copy and
// then call write_skin.
struct Skin {
  Image bg = blend(240, 160, 0);
  Image inner = blend(192, 120, 90);
  Image pf = blend(192, 120, 40);
};

void write_skin(const TempDir &dir, const Skin &s) {
  // A copy, so the caller's sheet keeps its own top-left cell and can be painted further and
  // written again. A second call for the same folder replaces the art there, as the refit test
  // relies on.
  Image pf = s.pf;
  // Whatever a test paints in column 0, row 0 is lost here, so patches to be checked belong in
  // other cells.
  pf.fill_rect(0, 0, 12, 12, kMagenta);
  write_png(dir.file("bg.png"), s.bg);
  write_png(dir.file("inner.png"), s.inner);
  write_png(dir.file("pf.png"), pf);
  write_file(dir.file("skin.ini"), "[Skin] BG=bg.png\nInnerBG=inner.png\nPF=pf.png\n");
}

// dravik-fit in `dir` into `out`, then dravik there, which must print
// nothing; the compiled skin is decoded into `skin` when given.
RunResult fit(const TempDir &dir, const std::vector<std::string> &options, const std::string &out,
              DecodedSkin *skin = nullptr) {
  // The program runs inside `dir`, so file names in the options are relative to it and turn up
  // unchanged in the messages the tests compare.
  std::vector<std::string> argv{program_path("dravik-fit")};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("skin.ini");
  argv.push_back(out);
  const RunResult r = run_program(argv, dir.path());
  // A refused fit goes straight back to the caller, who checks its status and message; there is no
  // output to compile, and `skin` stays as it was.
  if (r.status != 0) return r;
  // Runs in the output folder and so compiles the skin.ini found there, not the source one.
  // Failures are reported with EXPECT because the fatal ASSERT macros need a function that returns
  // void.
  const RunResult compiled = run_program({program_path("dravik"), "skin.ini", "x.Quilx"}, dir.file(out));
  EXPECT_EQ(compiled.status, 0) << compiled.out;
  EXPECT_EQ(compiled.out, "") << "dravik printed:\n" << compiled.out;
  if (skin != nullptr) {
    EXPECT_TRUE(decode_skin(read_file(dir.file(out + "/x.Quilx")), *skin));
  }
  // The fit's own result, not the compile's: callers read its messages from `out`.
  return r;
}

std::string hex_line(Rgb c) {
  // Exactly full: six digits, the newline and the terminating null make 8.
  char line[8];
  std::snprintf(line, sizeof line, "%02x%02x%02x\n", c.r, c.g, c.b);
  return line;
}

// The pixels of every region in the fitted images: the frame, the inner
// background and the read cells (the transparent colour left out).
std::vector<std::pair<int, Rgb>> region_pixels(const TempDir &dir, const std::string &out) {
  // The pixels come in a fixed order (frame, inner background, then cells by number), so two
  // outputs can be compared index by index, provided both leave out the same transparent pixels.
  const Image bg = read_png(dir.file(out + "/background.png"));
  const Image inner = read_png(dir.file(out + "/inner.png"));
  const Image pf = read_png(dir.file(out + "/playfield.png"));
  std::vector<std::pair<int, Rgb>> pixels;
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 240; ++x) {
      // Leaves out the window the inner background covers, columns 32 to 223 and rows 32 to 151,
      // which is 192x120. What remains is 38400 - 23040 = 15360 frame pixels.
      if (x < 32 || x >= 224 || y < 32 || y >= 152) pixels.push_back({kOuterRegion, bg.at(x, y)});
    }
  }
  for (const Rgb &c : inner.pixels) pixels.push_back({kInnerRegion, c});
  for (int cell = 0; cell < 48; ++cell) {
    const int region = region_of_cell(cell);
    // A negative region marks a cell that belongs to no palette, so its pixels are bound by no
    // rule and are not collected.
    if (region < 0) continue;
    const CellSource s = kExpectedCellSources[cell];
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 12; ++x) {
        const Rgb c = pf.at(s.column * 12 + x, s.row * 12 + y);
        if (c != kMagenta) pixels.push_back({region, c});
      }
    }
  }
  return pixels;
}

// A palette of 40 colours spread over the cube, with two pairs that show
// as one colour on the console (8-bit values 200 and 201 share a 5-bit
// value, 0 and 1 do not).
std::vector<Rgb> spread_palette() {
  std::vector<Rgb> colors;
  for (int i = 0; i < 38; ++i) {
    colors.push_back(Rgb{static_cast<uint8_t>((i * 67) % 256), static_cast<uint8_t>((i * 151 + 30) % 256),
                         static_cast<uint8_t>((i * 29 + 90) % 256)});
  }
  // These two go last and must stay the only clash: the test expects the report to count 1 colour
  // and to name #c80a0a (200 is c8) as the earlier one. A colour added above that shows like
  // another would change that count.
  colors.push_back(Rgb{200, 10, 10});
  colors.push_back(Rgb{201, 10, 10});
  return colors;
}

// The parameter is the value handed to --dither, so the palette rule is checked once for each way
// of placing the entries.
class FitImposed : public ::testing::TestWithParam<const char *> {};

TEST_P(FitImposed, EveryWrittenPixelShowsAsOneOfThePalettesColours) {
  TempDir dir;
  Skin s;
  // Noise gives the frame colours all over the cube, most of them far from the 40 offered, so
  // dithering has large errors to carry and still may not leave the palette.
  s.bg = noise(240, 160, 5);
  write_skin(dir, s);
  std::string hex;
  std::set<uint16_t> shown;
  for (const Rgb &c : spread_palette()) {
    hex += hex_line(c);
    // Compared as the console shows them, so the two colours that look alike become one member of
    // the set and a pixel may be written as either.
    shown.insert(expected_bgr555(c));
  }
  write_file(dir.file("p.hex"), hex);
  const RunResult r = fit(dir, {"--dither", GetParam(), "--palette", "p.hex"}, "out");
  ASSERT_EQ(r.status, 0) << r.out;
  // The text searched for stops at "both show as", so the shown colour that follows is not tied
  // down.
  EXPECT_NE(r.out.find("p.hex: 1 of its colours shows as one with an earlier colour on the console (#c80a0a and "
                       "#c90a0a both show as"),
            std::string::npos)
      << r.out;
  for (const auto &p : region_pixels(dir, "out")) {
    ASSERT_EQ(shown.count(expected_bgr555(p.second)), 1u) << kRegions[p.first].name << ": " << hex_line(p.second);
  }
}

// The parameter itself names each run, which works because the three words hold only letters; a
// test name may not contain a hyphen.
INSTANTIATE_TEST_SUITE_P(Dithers, FitImposed, ::testing::Values("none", "ordered", "diffusion"),
                         [](const ::testing::TestParamInfo<const char *> &p) { return std::string(p.param); });

// A plain TEST despite the fixture class of the same name: it is registered as FitImposed, while
// the parameterised runs are registered as Dithers/FitImposed, so the two do not clash.
TEST(FitImposed, APaletteForOneRegionLeavesTheOthersAsTheyWouldBe) {
  TempDir dir;
  write_skin(dir, Skin());
  const std::vector<Rgb> three = {{10, 200, 30}, {250, 250, 250}, {60, 0, 120}};
  std::string hex;
  for (const Rgb &c : three) hex += hex_line(c);
  write_file(dir.file("h.hex"), hex);
  // The yardstick: the same art fitted with no rules. Any pixel outside the H blocks that differs
  // from it was moved by a palette not meant for its region.
  ASSERT_EQ(fit(dir, {}, "plain").status, 0);
  const RunResult r = fit(dir, {"--palette", "h-blocks=h.hex"}, "out");
  ASSERT_EQ(r.status, 0) << r.out;
  const auto plain = region_pixels(dir, "plain"), asked = region_pixels(dir, "out");
  ASSERT_EQ(plain.size(), asked.size());
  for (size_t i = 0; i < asked.size(); ++i) {
    if (asked[i].first == kHBlocksRegion) {
      // The file's own 8-bit colours are written.
      EXPECT_NE(std::find(three.begin(), three.end(), asked[i].second), three.end()) << hex_line(asked[i].second);
    } else {
      // Compared in 8 bits, which is stricter than comparing the shown colours: even a change the
      // console would not show fails here.
      ASSERT_EQ(asked[i].second, plain[i].second) << kRegions[asked[i].first].name;
    }
  }
}

TEST(FitKept, KeptColoursStayExactlyWhereTheArtHasThem) {
  TempDir dir;
  Skin s;
  // Patches of three colours to keep inside smooth art, in the frame, the
  // inner background and the H blocks' first cell (column 6, row 4).
  const std::vector<Rgb> kept = {{13, 77, 201}, {250, 3, 90}, {128, 128, 9}};
  s.bg.fill_rect(0, 0, 30, 20, kept[0]);
  s.bg.fill_rect(100, 0, 10, 10, kept[1]);
  s.inner.fill_rect(50, 50, 20, 20, kept[2]);
  // Pixel 72, 48 is the corner of column 6, row 4 (72 / 12 and 48 / 12). The patch covers a
  // quarter of that cell, so the kept colour has to share the region's palette with the blend
  // around it.
  s.pf.fill_rect(72, 48, 6, 6, kept[1]);
  write_skin(dir, s);
  std::string hex;
  for (const Rgb &c : kept) hex += hex_line(c);
  hex += hex_line(Rgb{1, 2, 3});  // a colour no art holds asks for nothing
  write_file(dir.file("keep.hex"), hex);
  // Diffusion is the harder case: the error carried over from the smooth art beside a patch must
  // not push a kept pixel to another entry.
  for (const char *dither : {"none", "diffusion"}) {
    const std::string out = std::string("out-") + dither;
    const RunResult r = fit(dir, {"--dither", dither, "--keep", "keep.hex"}, out);
    ASSERT_EQ(r.status, 0) << r.out;
    const Image bg = read_png(dir.file(out + "/background.png")), inner = read_png(dir.file(out + "/inner.png"));
    const Image pf = read_png(dir.file(out + "/playfield.png"));
    for (int y = 0; y < 160; ++y) {
      for (int x = 0; x < 240; ++x) {
        if (std::find(kept.begin(), kept.end(), s.bg.at(x, y)) != kept.end() && (x < 32 || x >= 224 || y >= 152)) {
          ASSERT_EQ(bg.at(x, y), s.bg.at(x, y)) << dither << " frame " << x << "," << y;
        }
      }
    }
    for (int y = 50; y < 70; ++y) {
      for (int x = 50; x < 70; ++x) ASSERT_EQ(inner.at(x, y), kept[2]) << dither;
    }
    for (int y = 48; y < 54; ++y) {
      for (int x = 72; x < 78; ++x) ASSERT_EQ(pf.at(x, y), kept[1]) << dither;
    }
    // Nothing else is written as Rgb{1, 2, 3}.
    for (const auto &p : region_pixels(dir, out)) ASSERT_NE(p.second, (Rgb{1, 2, 3}));
  }
}

// Sixteen kept colours fill the frame's palette: the inner background
// gives way to 15 entries, and every kept pixel stays.
TEST(FitKept, SixteenKeptColoursInTheFrameAreAllKept) {
  TempDir dir;
  Skin s;
  std::string hex;
  std::vector<Rgb> kept;
  for (int i = 0; i < 16; ++i) {
    // The factors keep the 16 colours apart and inside a byte: i = 15 gives 245, 55, 105. Patches
    // 15 wide fill the 240 columns, and 30 rows end above the window at row 32, so all of them lie
    // in the frame.
    const Rgb c{static_cast<uint8_t>(i * 16 + 5), static_cast<uint8_t>(250 - i * 13), static_cast<uint8_t>(i * 7)};
    s.bg.fill_rect(i * 15, 0, 15, 30, c);
    kept.push_back(c);
    hex += hex_line(c);
  }
  write_skin(dir, s);
  write_file(dir.file("keep.hex"), hex);
  const RunResult r = fit(dir, {"--keep", "keep.hex"}, "out");
  ASSERT_EQ(r.status, 0) << r.out;
  const Image bg = read_png(dir.file("out/background.png"));
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 240; ++x) ASSERT_EQ(bg.at(x, y), s.bg.at(x, y)) << x << "," << y;
  }
}

TEST(FitKept, MoreKeptColoursThanARegionHoldsIsRefused) {
  TempDir dir;
  Skin s;
  std::string hex;
  // One colour more than the 16 entries. The last patch starts at 16 * 14 = 224 and ends at column
  // 237, so all 17 fit in the top rows of the frame and are counted for that region alone.
  for (int i = 0; i < 17; ++i) {
    const Rgb c{static_cast<uint8_t>(i * 15), static_cast<uint8_t>(255 - i * 15), 77};
    s.bg.fill_rect(i * 14, 0, 14, 10, c);
    hex += hex_line(c);
  }
  write_skin(dir, s);
  write_file(dir.file("keep.hex"), hex);
  const RunResult r = fit(dir, {"--keep", "keep.hex"}, "out");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "outer background: its art holds 17 of the colours to keep, more than its 16 entries; keep fewer colours "
            "there\n");
  // The refusal has to come before anything is written, so not even an empty output folder is
  // left.
  EXPECT_FALSE(file_exists(dir.file("out")));
}

// The entries each region's pixels use, from a decoded skin.
std::vector<std::set<uint16_t>> used_entries(const DecodedSkin &skin) {
  // Sets of colours rather than of indices, so a palette whose entries merely changed places
  // compares as equal. Entries no pixel uses do not appear.
  std::vector<std::set<uint16_t>> used(8);
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 240; ++x) {
      const int p = (x >= 32 && x < 224 && y >= 32 && y < 152) ? 1 : 0;
      // Index 0 counts here, since every background pixel shows an entry; in the cells below,
      // index 0 is the transparent one and is left out.
      used[p].insert(skin.palettes[p][skin.background[y][x]]);
    }
  }
  for (int cell = 0; cell < 48; ++cell) {
    const int region = region_of_cell(cell);
    if (region < 0) continue;
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 12; ++x) {
        if (skin.cells[cell][y][x] != 0) used[region].insert(skin.palettes[region][skin.cells[cell][y][x]]);
      }
    }
  }
  return used;
}

TEST(FitLike, RepaintingOneCellKeepsTheOtherEntries) {
  TempDir dir;
  Skin s;
  s.bg = noise(240, 160, 11);
  write_skin(dir, s);
  DecodedSkin before, fresh, like;
  ASSERT_EQ(fit(dir, {}, "first", &before).status, 0);
  // Repaint H block 0 (column 6, row 4).
  s.pf.fill_rect(72, 48, 12, 12, Rgb{220, 30, 60});
  // The repainted cell holds just two flat colours, neither taken from the blend, so the H blocks
  // need new entries while the art of the other regions is unchanged.
  s.pf.fill_rect(75, 51, 6, 6, Rgb{30, 230, 240});
  write_skin(dir, s);
  ASSERT_EQ(fit(dir, {}, "fresh", &fresh).status, 0);
  // --like takes either the folder of an earlier fit or the skin compiled from it; both must lead
  // to the same kind of refit.
  for (const char *previous : {"first", "first/x.Quilx"}) {
    const RunResult r = fit(dir, {"--like", previous}, "like", &like);
    ASSERT_EQ(r.status, 0) << r.out;
    const auto a = used_entries(before), b = used_entries(like);
    int total = 0, kept = 0;
    for (int region = 0; region < 8; ++region) {
      for (uint16_t e : a[region]) {
        // A colour used in two regions counts once in each, as the program must count too: its
        // message below is matched against this total.
        ++total;
        kept += b[region].count(e) > 0;
      }
    }
    // At least nine tenths, in whole numbers: of 100 entries, 90 pass (900 >= 900) and 89 fail
    // (890 < 900).
    EXPECT_GE(kept * 10, total * 9) << previous << ": " << kept << " of " << total;
    EXPECT_NE(r.out.find(" of the " + std::to_string(total) + " palette entries of " + previous + " are kept\n"),
              std::string::npos)
        << r.out;
    // Clears the output so that the second pass starts without the folder the first one left.
    std::string cmd_rm = dir.file("like");
    ASSERT_EQ(run_program({"/bin/rm", "-r", cmd_rm}).status, 0);
  }
  // A fresh fit of the new art is free to move every entry of the repainted
  // region; the refit keeps all the others where the art is the same.
  const auto f = used_entries(fresh), a = used_entries(before);
  for (int region = 0; region < 8; ++region) {
    if (region == kHBlocksRegion) continue;
    EXPECT_EQ(f[region], a[region]) << kRegions[region].name;
  }
}

TEST(FitPalettes, UnpackedPalettesFitBackToTheSameBytes) {
  TempDir dir;
  // The example skin, and a skin dravik-fit made of noise and blends.
  const RunResult kitten =
      run_program({program_path("dravik"), "kitten.ini", dir.file("kitten.Quilx")}, source_path("examples/kitten"));
  ASSERT_EQ(kitten.status, 0) << kitten.out;
  Skin s;
  s.bg = noise(240, 160, 3);
  write_skin(dir, s);
  ASSERT_EQ(fit(dir, {"--dither", "diffusion"}, "made").status, 0);
  for (const std::string &skin : {dir.file("kitten.Quilx"), dir.file("made/x.Quilx")}) {
    const std::string folder = dir.file("unpacked");
    // Both folders are reused for the second skin. With -f, rm accepts that they are not there on
    // the first pass, and its status is not looked at.
    run_program({"/bin/rm", "-rf", folder, dir.file("again")});
    const RunResult unpack = run_program({program_path("dravik-unpack"), skin, folder});
    ASSERT_EQ(unpack.status, 0) << unpack.out;
    std::vector<std::string> argv{program_path("dravik-fit")};
    // The region names --palette accepts, which are also the names of the .gpl files dravik-unpack
    // writes, one for each of the 8 regions. The refit runs in the unpacked folder, where these
    // relative names are found.
    for (const char *stem : {"outer-background", "inner-background", "h-blocks", "r-blocks", "bomb", "swept-block",
                             "sweeper", "digits"}) {
      argv.push_back("--palette");
      argv.push_back(std::string(stem) + "=" + stem + ".gpl");
    }
    argv.push_back("skin.ini");
    argv.push_back(dir.file("again"));
    const RunResult refit = run_program(argv, folder);
    ASSERT_EQ(refit.status, 0) << refit.out;
    const RunResult compiled = run_program({program_path("dravik"), "skin.ini", "again.Quilx"}, dir.file("again"));
    ASSERT_EQ(compiled.status, 0) << compiled.out;
    // Equal bytes mean that the entries kept their order as well as their colours, since pixels
    // are stored as indices. Comparing inside EXPECT_TRUE keeps two binary files out of the
    // failure message.
    EXPECT_TRUE(read_file(dir.file("again/again.Quilx")) == read_file(skin)) << skin;
  }
}

TEST(FitPalettes, FilesThatCannotServeAreRefusedWithTheirReason) {
  TempDir dir;
  write_skin(dir, Skin());
  write_file(dir.file("bad.gpl"), "GIMP Palette\n1 2 300\n");
  // Each case gives the options, the exit status and the complete output. Status 1 stands for
  // input that could not be read, 2 for an option that is malformed in itself.
  const struct {
    std::vector<std::string> options;
    int status;
    const char *message;
  } cases[] = {
      {{"--palette", "missing.hex"}, 1,
       "Could not read the palette missing.hex (--palette): no such file; a palette is .gpl, .pal (JASC or RIFF), "
       ".hex, .act and every image format read\n"},
      {{"--keep", "bad.gpl"}, 1,
       "Could not read the palette bad.gpl (--keep): line 2, \"1 2 300\", has the channel value 300 (at most 255); a "
       "palette is .gpl, .pal (JASC or RIFF), .hex, .act and every image format read\n"},
      {{"--palette", "bomb="}, 2, "dravik-fit: --palette needs a palette file, not \"bomb=\"; see dravik-fit --help\n"},
      {{"--like", "nothing.Quilx"}, 1, "Could not open skin file nothing.Quilx: No such file or directory\n"},
      {{"--like", "."}, 1,
       "Could not read ./background.png (--like): no such file; --like takes a skin file or a folder dravik-fit "
       "wrote\n"},
  };
  for (const auto &c : cases) {
    const RunResult r = fit(dir, c.options, "out");
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_EQ(r.out, c.message);
    // All cases share the name "out", so a folder left by one of them would make the later ones
    // fail here too.
    EXPECT_FALSE(file_exists(dir.file("out")));
  }
}

}  // namespace

// ---- The choice itself -------------------------------------------------------

namespace {

// Distinct 15-bit colours with weights from 1 to 9. A colour drawn twice is skipped without
// drawing a weight; `n` must not exceed 32768, the number of such colours, or the loop would not
// end.
std::vector<ShownCount> spread_colors(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<ShownCount> colors;
  std::set<uint16_t> seen;
  while (static_cast<int>(colors.size()) < n) {
    const uint16_t c = static_cast<uint16_t>(rng() & 0x7FFF);
    if (seen.insert(c).second) colors.push_back(ShownCount{c, static_cast<double>(1 + rng() % 9)});
  }
  return colors;
}

TEST(FitRules, FewAllowedColoursAreTheEntriesThatServe) {
  FitContext context;
  const std::vector<ShownCount> colors = {{0x001F, 5}, {0x03E0, 2}, {0x7C00, 1}};
  const std::vector<ShownColor> allowed = {0x7C00, 0x7FFF, 0x001F, 0x03E0};
  PaletteRequest request;
  request.size = 15;
  std::vector<uint16_t> entries;
  // The error is exactly 0 because each of the three colours is itself allowed. There is room for
  // 15 entries, so anything missing from the result was left out for being useless, not for lack
  // of space.
  EXPECT_EQ(fit_from_allowed(context, colors, request, allowed, entries), 0.0);
  // White serves no colour and takes no entry; the others keep the file's order.
  EXPECT_EQ(entries, (std::vector<uint16_t>{0x7C00, 0x001F, 0x03E0}));
}

TEST(FitRules, ManyAllowedColoursComeCloseToTheBestChoice) {
  FitContext context;
  const std::vector<ShownCount> colors = spread_colors(40, 3);
  std::vector<ShownColor> allowed;
  for (const ShownCount &c : spread_colors(24, 9)) allowed.push_back(c.shown);
  PaletteRequest request;
  request.size = 4;
  std::vector<uint16_t> entries;
  const double error = fit_from_allowed(context, colors, request, allowed, entries);
  // The 24 allowed colours are distinct and more than 4, so the choice must fill every entry and
  // repeat none.
  ASSERT_EQ(entries.size(), 4u);
  for (uint16_t e : entries) EXPECT_NE(std::find(allowed.begin(), allowed.end(), e), allowed.end());
  EXPECT_EQ(std::set<uint16_t>(entries.begin(), entries.end()).size(), 4u);
  // Every choice of 4 of the 24, tried one by one.
  double best = 1e300;
  // Rising indices visit each set of four once, 10626 in all. The bound 24 has to match the number
  // of allowed colours made above.
  for (size_t a = 0; a < 24; ++a) {
    for (size_t b = a + 1; b < 24; ++b) {
      for (size_t c = b + 1; c < 24; ++c) {
        for (size_t d = c + 1; d < 24; ++d) {
          best = std::min(best, palette_error(context, colors, {allowed[a], allowed[b], allowed[c], allowed[d]}));
        }
      }
    }
  }
  // The returned error must be that of the returned entries. Only then does the next check, at
  // most 5 percent above the best possible, say anything about the choice itself.
  EXPECT_NEAR(error, palette_error(context, colors, entries), 1e-9);
  EXPECT_LE(error, best * 1.05) << "best " << best;
}

TEST(FitRules, APreviousPaletteThatServesStaysAndOneThatDoesNotGoes) {
  FitContext context;
  const std::vector<ShownCount> colors = spread_colors(300, 5);
  PaletteRequest request;
  request.size = 8;
  std::vector<uint16_t> fresh;
  const double fresh_error = fit_palette(context, colors, request, fresh);

  // The fresh palette itself, in another order, is kept whole.
  std::vector<ShownColor> previous(fresh.rbegin(), fresh.rend());
  // `previous` is a pointer to the caller's vector, so both palettes are locals that outlive the
  // calls using them.
  RegionRules rules;
  rules.previous = &previous;
  std::vector<uint16_t> entries;
  fit_with_rules(context, colors, request, rules, entries);
  // Compared as sets: the test asks that the same colours stay and leaves their order open.
  EXPECT_EQ(std::set<uint16_t>(entries.begin(), entries.end()), std::set<uint16_t>(previous.begin(), previous.end()));

  // Near-black entries serve nothing: all but what the tolerance allows go.
  const std::vector<ShownColor> dark = {0x0000, 0x0001, 0x0020, 0x0400, 0x0021, 0x0401, 0x0420, 0x0421};
  rules.previous = &dark;
  const double error = fit_with_rules(context, colors, request, rules, entries);
  // Keeping old entries may cost at most the fraction kLikeTolerance over a fresh fit; the 1e-9
  // only absorbs rounding. The full 8 entries are still expected, so dropped ones have to be
  // replaced.
  EXPECT_LE(error, fresh_error * (1 + kLikeTolerance) + 1e-9);
  EXPECT_EQ(entries.size(), 8u);
  EXPECT_NEAR(error, palette_error(context, colors, entries), 1e-9);
}

TEST(FitRules, KeptColoursAreEntriesWhateverTheError) {
  FitContext context;
  const std::vector<ShownCount> colors = spread_colors(100, 8);
  PaletteRequest request;
  request.size = 5;
  RegionRules rules;
  // Two of the five entries are settled in advance and three are left to the fit. The kept ones
  // must come first, in the order given here.
  rules.kept = {0x1234, 0x0042};
  std::vector<uint16_t> entries;
  fit_with_rules(context, colors, request, rules, entries);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0], 0x1234);
  EXPECT_EQ(entries[1], 0x0042);
}

}  // namespace
