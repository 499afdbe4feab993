// The kitten example skin: its description, its images as the script draws
// them, and the skin file that the real dravik makes of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using namespace testing_support;

// Checks the example from its source to its result, in three steps that can fail separately. The
// description is parsed by hand to see that it shows each key once; the drawing script is run
// again and its pictures compared with the stored ones; then dravik compiles the example and the
// decoded skin is compared, pixel by pixel, with those pictures. The last test takes the stored
// pictures as its reference, so it says nothing about whether they are up to date; the second does
// that.
const std::string kExample = "examples/kitten";

// Tries the PATH folders in order and returns the first executable match, or "" when there is
// none. An empty PATH entry stands for the current folder, hence the ".".
std::string find_in_path(const std::string &name) {
  const char *path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

TEST(ExampleTest, DescriptionUsesEveryKeyOnLinesOfTheirOwn) {
  // No blank line and no line holding only a section header: either would
  // repeat the previous key.
  std::stringstream ini(read_file(source_path(kExample + "/kitten.ini")));
  std::set<std::string> keys;
  std::string line;
  int lines = 0;
  while (std::getline(ini, line)) {
    ++lines;
    const size_t eq = line.find('=');
    ASSERT_NE(eq, std::string::npos) << "line " << lines << " holds no key: " << line;
    size_t start = 0;
    // For "[Skin] BG=x.png" the ']' is at 5, so start becomes 6, the space moves it to 7, and the
    // key is the two characters before the '=' at 9. The assertion above rules out an empty line,
    // so line[0] exists.
    if (line[0] == '[') start = line.find(']') + 1;
    while (start < eq && line[start] == ' ') ++start;
    keys.insert(line.substr(start, eq - start));
  }
  const std::set<std::string> all = {"BG",       "InnerBG",        "PF",           "Music",    "MusicBPM",
                                     "MusicLoopStart", "MusicLoopLen", "MoveFreq", "RotateFreq", "BlawkFreq"};
  EXPECT_EQ(keys, all);
  // Ten lines and ten different keys together mean that no key is given twice; the set alone would
  // hide a repeat.
  EXPECT_EQ(lines, 10);
}

TEST(ExampleTest, CommittedImagesAreWhatTheScriptDraws) {
  const std::string python = find_in_path("python3");
  // A missing python3 fails the test instead of skipping it, so stale pictures cannot go
  // unnoticed.
  ASSERT_FALSE(python.empty()) << "python3 is needed to draw the example";
  TempDir dir;
  const RunResult run = run_program({python, source_path(kExample + "/draw_kitten.py"), dir.path()});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (const char *name : {"background.png", "inner.png", "playfield.png"}) {
    const Image drawn = read_png(dir.file(name));
    const Image committed = read_png(source_path(kExample + "/" + name));
    ASSERT_EQ(drawn.width, committed.width) << name;
    ASSERT_EQ(drawn.height, committed.height) << name;
    // Decoded pixels are compared, not file bytes, so a different PNG compression does not count
    // as a change.
    EXPECT_TRUE(drawn.pixels == committed.pixels)
        << name << " differs from what draw_kitten.py draws; run it again and commit the result";
  }
  // The overview picture in the documentation, drawn from the same art.
  const RunResult overview = run_program(
      {python, source_path(kExample + "/draw_kitten.py"), "--overview", dir.file("kitten.png")});
  ASSERT_EQ(overview.status, 0) << overview.out << overview.err;
  const Image drawn = read_png(dir.file("kitten.png"));
  const Image committed = read_png(source_path("docs/kitten.png"));
  ASSERT_EQ(drawn.width, committed.width);
  ASSERT_EQ(drawn.height, committed.height);
  EXPECT_TRUE(drawn.pixels == committed.pixels)
      << "docs/kitten.png is out of date: python3 examples/kitten/draw_kitten.py --overview docs/kitten.png";
}

// The inverse of hz = 131072 / (2048 - n). The cast drops the fraction before the subtraction:
// 1872 Hz gives 131072 / 1872 = 70.02, so 2048 - 70 = 1978. Below 64 Hz the result would be
// negative.
int32_t register_for(double hz) { return 2048 - static_cast<int32_t>(131072.0 / hz); }

TEST(ExampleTest, CompilesToTheSkinItDescribes) {
  TempDir dir;
  const std::string out = dir.file("kitten.Quilx");
  // Runs in the example's folder so that the image names in kitten.ini resolve, while the output
  // goes to the temporary folder and the source tree stays unchanged.
  const RunResult run = run_program({program_path("dravik"), "kitten.ini", out}, source_path(kExample));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "") << "the example should compile without a message";
  DecodedSkin skin;
  ASSERT_TRUE(decode_skin(read_file(out), skin));

  // The settings of kitten.ini.
  EXPECT_EQ(skin.music_name, "kitten");
  // The product is cut to a whole number, not rounded: 1123593.91 becomes 1123593.
  EXPECT_EQ(skin.tempo, static_cast<uint32_t>(120 * 9363.282598079712));
  EXPECT_EQ(skin.loop_start, 0);
  EXPECT_EQ(skin.loop_length, 64);
  EXPECT_EQ(skin.move_freq, register_for(1872));
  EXPECT_EQ(skin.rotate_freq, register_for(1248));
  EXPECT_EQ(skin.blawk_freq, register_for(78));

  // The screen as the console shows it: the frame from the background, the
  // inner area from the inner background, every pixel's colour exact.
  const Image bg = read_png(source_path(kExample + "/background.png"));
  const Image inner = read_png(source_path(kExample + "/inner.png"));
  const Image pf = read_png(source_path(kExample + "/playfield.png"));
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 240; ++x) {
      // The inner area is 192x120 pixels with its corner at (32,32), so screen pixel (223,151) is
      // pixel (191,119) of inner.png. Frame pixels are looked up in palette 0 and inner ones in
      // palette 1.
      const bool in_inner = x >= 32 && x < 224 && y >= 32 && y < 152;
      const Rgb want = in_inner ? inner.at(x - 32, y - 32) : bg.at(x, y);
      const uint16_t shown = skin.palettes[in_inner ? 1 : 0][skin.background[y][x]];
      ASSERT_EQ(shown, expected_bgr555(want)) << "screen pixel " << x << "," << y;
    }
  }
  // Both background palettes share their entry 0.
  EXPECT_EQ(skin.palettes[0][0], skin.palettes[1][0]);

  // Every cell that the game reads, from its place in the playfield image.
  const int palette_of_cell[48] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3,
                                   3, 3, 3, 3, 3, 3, 3, 3, 4, 5, 6, 6, -1, -1, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  for (int i = 0; i < 48; ++i) {
    // Cells 36 and 37 are marked -1 and are not compared.
    if (palette_of_cell[i] < 0) continue;
    // i is the cell's place in the compiled sheet, while s is its place in the playfield picture,
    // counted in 12-pixel cells: column 3, row 8 starts at pixel (36,96).
    const CellSource s = kExpectedCellSources[i];
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 12; ++x) {
        // Colours are compared, not palette indexes, so the order of entries within a palette is
        // free to change.
        ASSERT_EQ(skin.palettes[palette_of_cell[i]][skin.cells[i][y][x]],
                  expected_bgr555(pf.at(s.column * 12 + x, s.row * 12 + y)))
            << "sheet cell " << i << " pixel " << x << "," << y;
      }
    }
  }
}

}  // namespace
