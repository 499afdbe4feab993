// dravik-preview end to end: fixture skins compiled by the real dravik,
// previewed, and every pixel of the screen and the cells compared with the
// fixture images through the colour curve and the console's widening.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "draw/text.h"
#include "support/test_support.h"

namespace {

using testing_support::CellSource;
using testing_support::DecodedSkin;
using testing_support::expected_bgr555;
using testing_support::file_exists;
using testing_support::Image;
using testing_support::kExpectedCellSources;
using testing_support::list_dir;
using testing_support::program_path;
using testing_support::read_file;
using testing_support::read_png;
using testing_support::Rgb;
using testing_support::run_program;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::widen_bgr555;
using testing_support::write_file;
using testing_support::write_png;

// The picture's layout at scale 1, as dravik-preview(1) documents it.
constexpr int kPictureW = 576, kPictureH = 212;
constexpr int kCellsY = 168, kCellPitch = 14;
constexpr int kSwatchX = 260, kSwatchPitch = 10, kPaletteRowPitch = 10;
constexpr int kPanelX = 248, kSettingsY = 86, kLinePitch = 10;
const Rgb kCheckerLight{204, 204, 204}, kCheckerDark{153, 153, 153};
const Rgb kBackground{32, 32, 32}, kCross{96, 96, 96};

const Rgb kTransparent{255, 0, 255};
const char *kWarning = "There are more than 31 colors in the background.\n";

Rgb console(Rgb c) { return widen_bgr555(expected_bgr555(c)); }

bool inside_inner(int x, int y) { return x >= 32 && x < 224 && y >= 32 && y < 152; }

// A small deterministic generator, so that each fixture is the same on every run.
struct Random {
  uint32_t state;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
  Rgb color() {
    const uint32_t v = next();
    return Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  }
};

// `count` distinct colours, none of them in `avoid` nor the transparent colour.
std::vector<Rgb> pool(Random &random, int count, const std::set<uint32_t> &avoid = {}) {
  std::vector<Rgb> colors;
  std::set<uint32_t> seen = avoid;
  seen.insert(0xFF00FFu);
  while (static_cast<int>(colors.size()) < count) {
    const Rgb c = random.color();
    const uint32_t key = (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b;
    if (seen.insert(key).second) colors.push_back(c);
  }
  return colors;
}

std::set<uint32_t> keys(const std::vector<Rgb> &colors) {
  std::set<uint32_t> s;
  for (const Rgb &c : colors) s.insert((uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b);
  return s;
}

struct Fixture {
  Image background{240, 160};
  Image inner{192, 120};
  Image playfield{192, 120};
};

// How the two background sets meet, which decides what the compiler does
// with their entries 0.
struct BackdropCase {
  const char *name;
  int frame_colors;   // colours of the background's frame
  int inner_colors;   // colours of the inner background
  bool share_one;     // the inner background uses one of the frame's colours
  bool warning;       // the compiler warns that they share no colour
};

const BackdropCase kBackdropCases[] = {
    {"FrameBelowSixteen", 12, 9, false, false},
    {"FrameFullInnerBelowSixteen", 16, 11, false, false},
    {"BothFullSharingOne", 16, 16, true, false},
    {"BothFullSharingNone", 16, 16, false, true},
};

// Every colour of each pool appears at least once: the first pixels of row 0
// take them in turn, the rest are picked at random.
void paint(Image &image, const std::vector<Rgb> &colors, Random &random, bool frame_only) {
  int placed = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (frame_only && inside_inner(x, y)) continue;
      const int n = static_cast<int>(colors.size());
      image.at(x, y) = placed < n ? colors[placed++] : colors[random.below(n)];
    }
  }
}

Fixture make_fixture(const BackdropCase &c, uint32_t seed) {
  Fixture f;
  Random random{seed};
  const std::vector<Rgb> frame = pool(random, c.frame_colors);
  std::vector<Rgb> inner = pool(random, c.inner_colors, keys(frame));
  if (c.share_one) inner[5] = frame[9];
  paint(f.background, frame, random, true);
  // The background's own inner area is covered by the inner background: its
  // colours, however many, must never show.
  for (int y = 32; y < 152; ++y) {
    for (int x = 32; x < 224; ++x) f.background.at(x, y) = Rgb{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7};
  }
  paint(f.inner, inner, random, false);

  // Each source cell of the playfield is painted from its region's colours and
  // the transparent colour; the cells the game does not read get anything.
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 192; ++x) f.playfield.at(x, y) = random.color();
  }
  const int region_first[6] = {0, 16, 32, 33, 34, 38};
  const int region_last[6] = {15, 31, 32, 33, 35, 47};
  for (int r = 0; r < 6; ++r) {
    const std::vector<Rgb> colors = pool(random, 15);
    for (int cell = region_first[r]; cell <= region_last[r]; ++cell) {
      const CellSource &s = kExpectedCellSources[cell];
      for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
          f.playfield.at(s.column * 12 + x, s.row * 12 + y) =
              random.below(4) == 0 ? kTransparent : colors[random.below(15)];
        }
      }
    }
  }
  f.playfield.at(0, 0) = kTransparent;
  return f;
}

// Compiles a fixture with the real compiler into dir/skin.Quilx.
void compile(const TempDir &dir, const Fixture &f, const std::string &expected_out,
             const std::string &settings = "") {
  write_png(dir.file("bg.png"), f.background);
  write_png(dir.file("inner.png"), f.inner);
  write_png(dir.file("pf.png"), f.playfield);
  write_file(dir.file("skin.ini"), "[Skin] BG=bg.png\nInnerBG=inner.png\nPF=pf.png\n" + settings);
  const RunResult r = run_program({program_path("dravik"), "skin.ini", "skin.Quilx"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(r.out, expected_out);
}

RunResult preview(const std::vector<std::string> &args, const std::string &cwd = "") {
  std::vector<std::string> argv = {program_path("dravik-preview")};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, cwd);
}

Rgb checker(int x, int y) { return (x / 2 + y / 2) % 2 == 0 ? kCheckerLight : kCheckerDark; }

void PrintTo(const BackdropCase &c, std::ostream *os) { *os << c.name; }

class PreviewRoundTrip : public ::testing::TestWithParam<BackdropCase> {};

TEST_P(PreviewRoundTrip, ScreenCellsAndPalettesShowTheFixtureColors) {
  const BackdropCase &c = GetParam();
  TempDir dir;
  const Fixture f = make_fixture(c, 0x5eed0000u + static_cast<uint32_t>(c.frame_colors * 31 + c.inner_colors));
  compile(dir, f, c.warning ? kWarning : "");

  const RunResult r = preview({"--scale", "1", dir.file("skin.Quilx"), dir.file("out.png")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  const Image picture = read_png(dir.file("out.png"));
  ASSERT_EQ(picture.width, kPictureW);
  ASSERT_EQ(picture.height, kPictureH);

  // The screen: each pixel's own colour, except that with the warning the
  // inner area's backdrop pixels (index 0 of palette 1, the inner
  // background's pixel-(0,0) colour) show palette 0's entry 0, the
  // background's pixel-(0,0) colour.
  const Rgb inner_backdrop = f.inner.at(0, 0);
  int backdrop_pixels = 0, screen_mismatches = 0;
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 240; ++x) {
      Rgb source = inside_inner(x, y) ? f.inner.at(x - 32, y - 32) : f.background.at(x, y);
      if (c.warning && inside_inner(x, y) && source == inner_backdrop) {
        source = f.background.at(0, 0);
        ++backdrop_pixels;
      }
      if (picture.at(x, y) != console(source) && ++screen_mismatches <= 5) {
        ADD_FAILURE() << "screen pixel (" << x << ", " << y << ")";
      }
    }
  }
  EXPECT_EQ(screen_mismatches, 0);
  if (c.warning) {
    EXPECT_GT(backdrop_pixels, 0);
    // The fixture shows the difference: the two colours look different.
    EXPECT_NE(console(inner_backdrop), console(f.background.at(0, 0)));
  }

  // The cells, in file order, 16 to a row.
  int transparent_pixels = 0, cell_mismatches = 0;
  for (int cell = 0; cell < 48; ++cell) {
    const int left = kCellPitch * (cell % 16), top = kCellsY + kCellPitch * (cell / 16);
    if (cell == 36 || cell == 37) {
      std::set<uint32_t> seen;
      for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
          const Rgb p = picture.at(left + x, top + y);
          EXPECT_TRUE(p == kBackground || p == kCross) << "unused cell " << cell << " (" << x << ", " << y << ")";
          seen.insert(p.r);
        }
      }
      EXPECT_EQ(seen.size(), 2u) << "unused cell " << cell << " shows its cross";
      continue;
    }
    const CellSource &s = kExpectedCellSources[cell];
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 12; ++x) {
        const Rgb source = f.playfield.at(s.column * 12 + x, s.row * 12 + y);
        Rgb expected;
        if (source == kTransparent) {
          expected = checker(x, y);
          ++transparent_pixels;
        } else {
          expected = console(source);
        }
        if (picture.at(left + x, top + y) != expected && ++cell_mismatches <= 5) {
          ADD_FAILURE() << "cell " << cell << " pixel (" << x << ", " << y << ")";
        }
      }
    }
  }
  EXPECT_EQ(cell_mismatches, 0);
  EXPECT_GT(transparent_pixels, 0);

  // The swatches: every entry of every palette as the file holds it.
  DecodedSkin skin;
  ASSERT_TRUE(testing_support::decode_skin(read_file(dir.file("skin.Quilx")), skin));
  for (int k = 0; k < 8; ++k) {
    for (int i = 0; i < 16; ++i) {
      const int left = kSwatchX + kSwatchPitch * i, top = kPaletteRowPitch * k;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          ASSERT_EQ(picture.at(left + x, top + y), widen_bgr555(skin.palettes[k][i]))
              << "palette " << k << " entry " << i;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backdrops, PreviewRoundTrip, ::testing::ValuesIn(kBackdropCases),
                         [](const ::testing::TestParamInfo<BackdropCase> &p) { return p.param.name; });

TEST(PreviewScale, ScaleThreeAndTheDefaultEnlargeTheSamePicture) {
  TempDir dir;
  compile(dir, make_fixture(kBackdropCases[0], 7), "", "Music=scaled\nMusicBPM=90\n");
  struct Run {
    std::vector<std::string> options;
    int scale;
  };
  const Run runs[] = {{{"--scale", "1"}, 1}, {{"--scale", "3"}, 3}, {{"--scale=3"}, 3}, {{}, 2}, {{"--scale", "8"}, 8}};
  Image one;
  for (const Run &run : runs) {
    std::vector<std::string> args = run.options;
    args.push_back(dir.file("skin.Quilx"));
    args.push_back(dir.file("out.png"));
    const RunResult r = preview(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Image picture = read_png(dir.file("out.png"));
    if (run.scale == 1) {
      one = picture;
      continue;
    }
    ASSERT_EQ(picture.width, one.width * run.scale);
    ASSERT_EQ(picture.height, one.height * run.scale);
    int mismatches = 0;
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        if (picture.at(x, y) != one.at(x / run.scale, y / run.scale)) ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0) << "scale " << run.scale;
  }
}

// The settings panel, compared with the lines set in the project's font,
// read glyph by glyph from its rows. The expected texts are worked out by hand:
// - 1872 Hz is register 2048 - 131072 / 1872 (70) = 1978, which plays
//   131072 / 70 = 1872.457 Hz; 1248 Hz is 1943 (131072 / 105 = 1248.305);
//   78 Hz is 2048 - 1680 = 368 (131072 / 1680 = 78.019). 120 BPM is stored
//   as 1123593, 119.99996 BPM.
// - 0 Hz is stored as register 2048 (the low 16 bits of -2147481600), which
//   divides by zero; -2520.6 Hz gives 2048 + 52 = 2100, a negative
//   frequency; 40 Hz gives 2048 - 3276 = -1228, which plays 40.010 Hz.
//   -1 BPM is stored as 4294957933, 458702.158 BPM; a loop start of -1 as
//   65535 and a length of 70000 as its low 16 bits, 4464. The name's UTF-8
//   bytes are shown as escapes, its quotes and backslash escaped.
std::string repeat(const std::string &text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

struct SettingsCase {
  const char *name;
  std::string description;
  std::vector<std::string> lines;
};

const SettingsCase kSettingsCases[] = {
    {"LikeTheExample",
     "Music=kitten\nMusicBPM=120\nMusicLoopStart=0\nMusicLoopLen=64\n"
     "MoveFreq=1872\nRotateFreq=1248\nBlawkFreq=78\n",
     {"Music   \"kitten\"", "Tempo   120.00 BPM", "Loop    start 0, length 64", "Move    1872.46 Hz (register 1978)",
      "Rotate  1248.30 Hz (register 1943)", "Blawk   78.02 Hz (register 368)"}},
    {"OddValues",
     "Music=K\xC3\xA4tzchen \"q\" \\x\nMusicBPM=-1\nMusicLoopStart=-1\nMusicLoopLen=70000\n"
     "MoveFreq=0\nRotateFreq=40\nBlawkFreq=-2520.6\n",
     {"Music   \"K\\xC3\\xA4tzchen \\\"q\\\" \\\\x\"", "Tempo   458702.16 BPM", "Loop    start 65535, length 4464",
      "Move    no frequency (register 2048)", "Rotate  40.01 Hz (register -1228)",
      "Blawk   no frequency (register 2100)"}},
    // 30 bytes that are not ASCII: the compiler keeps 24, with no zero byte
    // after them, and the name breaks between escapes. Default sounds: 1978,
    // 1943 and 363 play 131072 / 70, / 105 and / 1685 = 77.79 Hz.
    {"LongName", "Music=" + std::string(30, '\xFF') + "\n",
     {"Music   \"" + repeat("\\xFF", 7), "        " + repeat("\\xFF", 8), "        " + repeat("\\xFF", 8),
      "        \\xFF\"", "Tempo   0.00 BPM", "Loop    start 0, length 0", "Move    1872.46 Hz (register 1978)",
      "Rotate  1248.30 Hz (register 1943)", "Blawk   77.79 Hz (register 363)"}},
};

void PrintTo(const SettingsCase &c, std::ostream *os) { *os << c.name; }

class PreviewSettings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(PreviewSettings, PanelShowsTheSettingsInTheArtistsUnits) {
  const SettingsCase &c = GetParam();
  TempDir dir;
  compile(dir, make_fixture(kBackdropCases[0], 11), "", c.description);
  const RunResult r = preview({"--scale", "1", dir.file("skin.Quilx"), dir.file("out.png")});
  ASSERT_EQ(r.status, 0) << r.out;
  const Image picture = read_png(dir.file("out.png"));
  ASSERT_EQ(picture.width, kPictureW);

  const Rgb ink{224, 224, 224};
  for (size_t i = 0; i < c.lines.size(); ++i) {
    int mismatches = 0;
    for (int y = 0; y < kGlyphH; ++y) {
      for (int x = 0; x < kPictureW - kPanelX; ++x) {
        const size_t k = static_cast<size_t>(x / kGlyphW);
        const bool set = k < c.lines[i].size() &&
                         (glyph_rows(static_cast<unsigned char>(c.lines[i][k]))[y] & (0x80 >> (x % kGlyphW))) != 0;
        const Rgb expected = set ? ink : kBackground;
        if (picture.at(kPanelX + x, kSettingsY + kLinePitch * static_cast<int>(i) + y) != expected) ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0) << "line " << i << ": " << c.lines[i];
  }
  // Nothing is drawn below the last line.
  for (int y = kSettingsY + kLinePitch * static_cast<int>(c.lines.size()); y < kPictureH; ++y) {
    for (int x = kPanelX; x < kPictureW; ++x) ASSERT_EQ(picture.at(x, y), kBackground) << x << ", " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, PreviewSettings, ::testing::ValuesIn(kSettingsCases),
                         [](const ::testing::TestParamInfo<SettingsCase> &p) { return p.param.name; });

// The README shows docs/kitten-preview.png; it must still be what `make run`
// draws from the example skin (compared pixel by pixel, since PNG encoders
// may compress differently).
TEST(PreviewExample, PictureInTheDocsIsTheExampleSkinsPreview) {
  TempDir dir;
  const RunResult compiled = run_program({program_path("dravik"), "kitten.ini", dir.file("kitten.Quilx")},
                                         testing_support::source_path("examples/kitten"));
  ASSERT_EQ(compiled.status, 0) << compiled.out;
  const RunResult r = preview({dir.file("kitten.Quilx"), dir.file("kitten-preview.png")});
  ASSERT_EQ(r.status, 0) << r.out;
  const Image drawn = read_png(dir.file("kitten-preview.png"));
  const Image docs = read_png(testing_support::source_path("docs/kitten-preview.png"));
  ASSERT_EQ(docs.width, drawn.width);
  ASSERT_EQ(docs.height, drawn.height);
  EXPECT_TRUE(docs.pixels == drawn.pixels) << "copy build/kitten-preview.png from make run to docs/";
}

struct BadInput {
  const char *name;
  std::string skin;          // bytes of the skin file; empty with no_file
  bool no_file;              // the path does not exist
  bool directory;            // the path is a folder
  bool unreadable;           // mode 000
  const char *message_part;  // part of the one message
};

const BadInput kBadInputs[] = {
    {"Empty", "", false, false, false, "0 bytes"},
    {"OneByteShort", std::string(22951, '\0'), false, false, false, "22951 bytes"},
    {"OneByteLong", std::string(22953, '\0'), false, false, false, "22953 bytes"},
    {"Missing", "", true, false, false, "No such file or directory"},
    {"Directory", "", false, true, false, "is a directory"},
    {"Unreadable", std::string(22952, '\0'), false, false, true, "Permission denied"},
};

void PrintTo(const BadInput &c, std::ostream *os) { *os << c.name; }

class PreviewBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(PreviewBadInput, OneMessageStatusOneNothingWritten) {
  const BadInput &c = GetParam();
  // Root reads any file; it runs the preview as nobody for the unreadable one.
  const char *kSetpriv = "/usr/bin/setpriv";
  const bool as_nobody = c.unreadable && geteuid() == 0;
  if (as_nobody && access(kSetpriv, X_OK) != 0) GTEST_SKIP() << "root reads any file, and there is no setpriv";
  TempDir dir;
  if (as_nobody) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  }
  const std::string skin = dir.file("in.Quilx");
  if (c.directory) {
    ASSERT_EQ(mkdir(skin.c_str(), 0755), 0);
  } else if (!c.no_file) {
    write_file(skin, c.skin);
    if (c.unreadable) {
      ASSERT_EQ(chmod(skin.c_str(), 0), 0);
    }
  }
  // An existing picture is left as it was.
  write_file(dir.file("old.png"), "old picture");
  for (const char *out : {"new.png", "old.png"}) {
    std::vector<std::string> argv = {program_path("dravik-preview"), skin, dir.file(out)};
    if (as_nobody) argv.insert(argv.begin(), {kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups"});
    const RunResult r = run_program(argv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: " << r.out;
    EXPECT_NE(r.out.find(skin), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.message_part), std::string::npos) << r.out;
  }
  EXPECT_EQ(read_file(dir.file("old.png")), "old picture");
  std::vector<std::string> expected = {"in.Quilx", "old.png"};
  if (c.no_file) expected = {"old.png"};
  EXPECT_EQ(list_dir(dir.path()), expected);
  chmod(skin.c_str(), 0644);
}

INSTANTIATE_TEST_SUITE_P(Inputs, PreviewBadInput, ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInput> &p) { return p.param.name; });

struct UsageCase {
  const char *name;
  std::vector<std::string> args;  // "SKIN" and "OUT" stand for the two paths
  const char *message_part;
};

const UsageCase kUsageCases[] = {
    {"NoArguments", {}, "wrong number of arguments"},
    {"OneArgument", {"SKIN"}, "wrong number of arguments"},
    {"ThreeArguments", {"SKIN", "OUT", "OUT"}, "wrong number of arguments"},
    {"ScaleZero", {"--scale", "0", "SKIN", "OUT"}, "--scale needs a whole number from 1 to 8, not \"0\""},
    {"ScaleNine", {"--scale", "9", "SKIN", "OUT"}, "not \"9\""},
    {"ScaleNegative", {"--scale", "-2", "SKIN", "OUT"}, "not \"-2\""},
    {"ScaleNotANumber", {"--scale", "two", "SKIN", "OUT"}, "not \"two\""},
    {"ScaleTrailingText", {"--scale=2x", "SKIN", "OUT"}, "not \"2x\""},
    {"ScaleEmpty", {"--scale=", "SKIN", "OUT"}, "not \"\""},
    {"ScaleHuge", {"--scale", "99999999999999999999", "SKIN", "OUT"}, "not \"99999999999999999999\""},
    {"ScaleMissing", {"SKIN", "OUT", "--scale"}, "--scale needs a value (N)"},
    {"UnknownOption", {"--size", "2", "SKIN", "OUT"}, "unknown option --size"},
};

void PrintTo(const UsageCase &c, std::ostream *os) { *os << c.name; }

class PreviewUsage : public ::testing::TestWithParam<UsageCase> {};

// A wrong use ends with the one usage status of every program.
TEST_P(PreviewUsage, OneMessageStatusTwoNothingWritten) {
  const UsageCase &c = GetParam();
  TempDir dir;
  write_file(dir.file("in.Quilx"), std::string(22952, '\0'));
  std::vector<std::string> args;
  for (const std::string &a : c.args) {
    args.push_back(a == "SKIN" ? dir.file("in.Quilx") : a == "OUT" ? dir.file("out.png") : a);
  }
  const RunResult r = preview(args);
  EXPECT_EQ(r.status, 2);
  ASSERT_FALSE(r.out.empty());
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line: " << r.out;
  EXPECT_NE(r.out.find(c.message_part), std::string::npos) << r.out;
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"in.Quilx"});
}

INSTANTIATE_TEST_SUITE_P(Arguments, PreviewUsage, ::testing::ValuesIn(kUsageCases),
                         [](const ::testing::TestParamInfo<UsageCase> &p) { return p.param.name; });

TEST(PreviewOutput, UnwritablePictureIsOneMessageAndStatusOne) {
  TempDir dir;
  write_file(dir.file("in.Quilx"), std::string(22952, '\0'));
  const RunResult r = preview({dir.file("in.Quilx"), dir.file("no-such-folder/out.png")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
  EXPECT_NE(r.out.find("no-such-folder/out.png"), std::string::npos) << r.out;
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"in.Quilx"});
}

TEST(PreviewOutput, OptionsEndAtDoubleDash) {
  TempDir dir;
  write_file(dir.file("-in.Quilx"), std::string(22952, '\0'));
  const RunResult r = preview({"--", "-in.Quilx", "-out.png"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(read_png(dir.file("-out.png")).width, 2 * kPictureW);
}

}  // namespace
