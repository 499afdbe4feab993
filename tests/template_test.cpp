// dravik-template, run as a program: the template's tints against the cell
// table by position, the template compiled by the real dravik, the guide's
// labels, and the command line's failures.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "draw/text.h"
#include "template/template_art.h"

namespace {

using namespace testing_support;

constexpr int kCellSize = 12;

// What the game reads each grid cell as, worked out from the cell table
// copied into the test support: sheet cells 0-15 are H blocks, 16-31 R
// blocks, 32 the Bomb, 33 the swept block, 34-35 the sweeper, 36-37 copies
// of the top-left cell and 38-47 the digits 0 to 9.
enum Use { kUnused, kKeyCell, kH, kR, kBomb, kSwept, kSweeper, kDigit };

struct ExpectedCell {
  Use use = kUnused;
  int number = 0;  // position within its group
};

struct ExpectedGrid {
  ExpectedCell cells[10][16];
};

ExpectedGrid expected_grid() {
  ExpectedGrid grid;
  for (int i = 0; i < 48; ++i) {
    ExpectedCell e;
    if (i < 16) {
      e = {kH, i};
    } else if (i < 32) {
      e = {kR, i - 16};
    } else if (i == 32) {
      e = {kBomb, 0};
    } else if (i == 33) {
      e = {kSwept, 0};
    } else if (i < 36) {
      e = {kSweeper, i - 34};
    } else if (i < 38) {
      e = {kKeyCell, 0};
    } else {
      e = {kDigit, i - 38};
    }
    const CellSource s = kExpectedCellSources[i];
    grid.cells[s.row][s.column] = e;
  }
  return grid;
}

unsigned pack(Rgb c) { return (unsigned(c.r) << 16) | (unsigned(c.g) << 8) | c.b; }

Image make_template(const TempDir &dir, const std::string &name, bool guide) {
  std::vector<std::string> args = {program_path("dravik-template")};
  if (guide) args.push_back("--guide");
  args.push_back(dir.file(name));
  const RunResult run = run_program(args);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  return read_png(dir.file(name));
}

TEST(TemplateTest, TintsEveryCellByWhatTheGameReadsThere) {
  TempDir dir;
  const Image t = make_template(dir, "t.png", false);
  ASSERT_EQ(t.width, 192);
  ASSERT_EQ(t.height, 120);
  const ExpectedGrid grid = expected_grid();

  // Each use has one fill colour (the cell's centre), the same in all its
  // cells and different from every other use's.
  std::map<int, std::set<unsigned>> fills;
  for (int r = 0; r < 10; ++r) {
    for (int c = 0; c < 16; ++c) {
      fills[grid.cells[r][c].use].insert(pack(t.at(c * kCellSize + 6, r * kCellSize + 6)));
    }
  }
  ASSERT_EQ(fills.size(), 8u);
  std::set<unsigned> all;
  for (const auto &use : fills) {
    EXPECT_EQ(use.second.size(), 1u) << "use " << use.first << " has cells of different tints";
    all.insert(*use.second.begin());
  }
  EXPECT_EQ(all.size(), 8u) << "two uses share a tint";

  // Unused cells and the top-left cell are plain; the transparent colour
  // (pixel (0,0)) appears nowhere outside the top-left cell, so no part of
  // a used cell turns transparent.
  const Rgb transparent = t.at(0, 0);
  for (int r = 0; r < 10; ++r) {
    for (int c = 0; c < 16; ++c) {
      const Use use = grid.cells[r][c].use;
      const Rgb centre = t.at(c * kCellSize + 6, r * kCellSize + 6);
      for (int y = 0; y < kCellSize; ++y) {
        for (int x = 0; x < kCellSize; ++x) {
          const Rgb p = t.at(c * kCellSize + x, r * kCellSize + y);
          if (use == kUnused || use == kKeyCell) {
            ASSERT_EQ(p, centre) << "cell " << c << "," << r << " is not plain at " << x << "," << y;
          } else {
            ASSERT_NE(p, transparent) << "cell " << c << "," << r << " holds the transparent colour";
          }
        }
      }
    }
  }
}

TEST(TemplateTest, CompilesAsAPlayfieldImage) {
  TempDir dir;
  const Image t = make_template(dir, "pf.png", false);
  write_png(dir.file("bg.png"), Image(240, 160, Rgb{16, 32, 48}));
  write_file(dir.file("skin.ini"), "[Skin] BG=bg.png\nPF=pf.png\n");
  const RunResult run = run_program({program_path("dravik"), "skin.ini", "skin.Quilx"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "");

  DecodedSkin skin;
  ASSERT_TRUE(decode_skin(read_file(dir.file("skin.Quilx")), skin));
  // Every region's palette starts with the transparent colour, and each
  // packed cell shows the colours of its source cell in the template.
  const int palette_of_cell[48] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3,
                                   3, 3, 3, 3, 3, 3, 3, 3, 4, 5, 6, 6, -1, -1, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  for (int p = 2; p < 8; ++p) EXPECT_EQ(skin.palettes[p][0], expected_bgr555(t.at(0, 0))) << "palette " << p;
  for (int i = 0; i < 48; ++i) {
    if (palette_of_cell[i] < 0) continue;
    const CellSource s = kExpectedCellSources[i];
    for (int y = 0; y < kCellSize; ++y) {
      for (int x = 0; x < kCellSize; ++x) {
        const uint16_t shown = skin.palettes[palette_of_cell[i]][skin.cells[i][y][x]];
        ASSERT_EQ(shown, expected_bgr555(t.at(s.column * kCellSize + x, s.row * kCellSize + y)))
            << "sheet cell " << i << " pixel " << x << "," << y;
      }
    }
  }
}

// The label the guide should show in a cell, one string per line.
std::vector<std::string> expected_label(const ExpectedCell &e) {
  switch (e.use) {
    case kUnused:
      return {};
    case kKeyCell:
      return {"Trans", "(0,0)"};
    case kH:
      return {"H" + std::to_string(e.number)};
    case kR:
      return {"R" + std::to_string(e.number)};
    case kBomb:
      return {"Bomb"};
    case kSwept:
      return {"Swept"};
    case kSweeper:
      return {"Sweep", std::to_string(e.number + 1)};
    case kDigit:
      return {std::to_string(e.number)};
  }
  return {};
}

// Black pixels of a w x h area, cropped to their bounding box, as rows of
// '#' and '.'.
using Mask = std::vector<std::string>;

Mask crop(const std::vector<std::string> &rows) {
  int top = -1, bottom = -1, left = 1 << 30, right = -1;
  for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
    const size_t first = rows[y].find('#');
    if (first == std::string::npos) continue;
    if (top < 0) top = y;
    bottom = y;
    left = std::min(left, static_cast<int>(first));
    right = std::max(right, static_cast<int>(rows[y].rfind('#')));
  }
  Mask out;
  for (int y = top; top >= 0 && y <= bottom; ++y) out.push_back(rows[y].substr(left, right - left + 1));
  return out;
}

// The label's lines set in the project's font, read glyph by glyph from its
// rows, 10 pixels apart, each centred on the same column.
Mask render_label(const std::vector<std::string> &lines) {
  std::vector<std::string> rows(32, std::string(64, '.'));
  for (size_t i = 0; i < lines.size(); ++i) {
    const int left = 32 - static_cast<int>(lines[i].size()) * kGlyphW / 2, top = 2 + 10 * static_cast<int>(i);
    for (size_t k = 0; k < lines[i].size(); ++k) {
      const uint8_t *glyph = glyph_rows(static_cast<unsigned char>(lines[i][k]));
      for (int y = 0; y < kGlyphH; ++y) {
        for (int x = 0; x < kGlyphW; ++x) {
          if (glyph[y] & (0x80 >> x)) rows[top + y][left + static_cast<int>(k) * kGlyphW + x] = '#';
        }
      }
    }
  }
  return crop(rows);
}

TEST(TemplateTest, GuideLabelsEveryUsedCellAndShowsTheTemplateEnlarged) {
  TempDir dir;
  const Image t = make_template(dir, "t.png", false);
  const Image g = make_template(dir, "g.png", true);
  const int cell = kCellSize * kGuideScale;
  ASSERT_GE(g.width, kGuideLeft + 16 * cell);
  ASSERT_GE(g.height, kGuideTop + 10 * cell);
  const ExpectedGrid grid = expected_grid();

  for (int r = 0; r < 10; ++r) {
    for (int c = 0; c < 16; ++c) {
      const int x0 = kGuideLeft + c * cell, y0 = kGuideTop + r * cell;
      // Away from the grid line and the label, the template pixel enlarged.
      EXPECT_EQ(g.at(x0 + 2 * kGuideScale + 1, y0 + 2 * kGuideScale + 1),
                t.at(c * kCellSize + 2, r * kCellSize + 2))
          << "cell " << c << "," << r;
      std::vector<std::string> rows(cell, std::string(cell, '.'));
      for (int y = 1; y < cell - 1; ++y) {
        for (int x = 1; x < cell - 1; ++x) {
          if (g.at(x0 + x, y0 + y) == Rgb{0, 0, 0}) rows[y][x] = '#';
        }
      }
      const std::vector<std::string> label = expected_label(grid.cells[r][c]);
      EXPECT_EQ(crop(rows), render_label(label)) << "cell " << c << "," << r << " should read "
                                                 << (label.empty() ? "nothing" : label[0]);
    }
  }
}

TEST(TemplateTest, CommittedGuidePictureIsUpToDate) {
  TempDir dir;
  const Image fresh = make_template(dir, "g.png", true);
  const Image committed = read_png(source_path("docs/template-guide.png"));
  ASSERT_EQ(committed.width, fresh.width);
  ASSERT_EQ(committed.height, fresh.height);
  EXPECT_TRUE(committed.pixels == fresh.pixels)
      << "regenerate it: build/dravik-template --guide docs/template-guide.png";
}

struct CommandCase {
  const char *name;
  std::vector<std::string> args;  // "OUT" stands for the output path
  int status;
  const char *message;
};

const CommandCase kCommandCases[] = {
    {"NoArguments", {}, 2, "dravik-template: wrong number of arguments, expected OUT.png; see dravik-template --help\n"},
    {"OnlyGuide", {"--guide"}, 2, "dravik-template: wrong number of arguments, expected OUT.png; see dravik-template --help\n"},
    {"MapWithoutItsFile", {"--map"}, 2, "dravik-template: --map needs a value (FILE); see dravik-template --help\n"},
    {"TwoPaths", {"OUT", "OUT"}, 2, "dravik-template: wrong number of arguments, expected OUT.png; see dravik-template --help\n"},
    {"UnknownOption", {"--big", "OUT"}, 2, "dravik-template: unknown option --big; see dravik-template --help\n"},
    {"HelpWithAPath", {"--help", "OUT"}, 0,
     "usage: dravik-template [--guide] [--map FILE] OUT.png\n"
     "Writes a 192x120 playfield template to paint over: every cell the game\n"
     "reads tinted by its use, or with --guide its labelled guide.\n"
     "  -g, --guide     the same layout enlarged, with labels, grid numbers\n"
     "                  and a legend\n"
     "      --map FILE  write every cell's name, rectangle and region as JSON\n"
     "                  into FILE (OUT.png may then be left out)\n"
     "  -h, --help      print this help\n"
     "      --version   print the version\n"},
};

class TemplateCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(TemplateCommandTest, ReportsAndLeavesTheOutputAlone) {
  const CommandCase &c = GetParam();
  TempDir dir;
  const std::string out = dir.file("out.png");
  write_file(out, "artist's own file");
  std::vector<std::string> args = {program_path("dravik-template")};
  for (const std::string &a : c.args) args.push_back(a == "OUT" ? out : a);
  const RunResult run = run_program(args);
  EXPECT_EQ(run.status, c.status);
  EXPECT_EQ(run.out, c.message);
  EXPECT_EQ(read_file(out), "artist's own file");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out.png"});
}

INSTANTIATE_TEST_SUITE_P(Commands, TemplateCommandTest, ::testing::ValuesIn(kCommandCases),
                         [](const ::testing::TestParamInfo<CommandCase> &p) { return p.param.name; });

// The cell map, read as JSON, against the cell table copied into the test
// support and the groups' names worked out here.
TEST(TemplateMap, NamesEveryCellTheGameReadsWithItsRectangleAndRegion) {
  TempDir dir;
  for (const bool with_picture : {false, true}) {
    std::vector<std::string> args = {program_path("dravik-template"), "--map", dir.file("cells.json")};
    if (with_picture) args.push_back(dir.file("t.png"));
    const RunResult run = run_program(args);
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(file_exists(dir.file("t.png")), with_picture);
  }
  const nlohmann::json map = nlohmann::json::parse(read_file(dir.file("cells.json")));
  EXPECT_EQ(map["format"], "dravik cell map");
  EXPECT_EQ(map["version"], 1);
  EXPECT_EQ(map["image"]["width"], 192);
  EXPECT_EQ(map["image"]["height"], 120);
  EXPECT_EQ(map["cell_size"], 12);
  const nlohmann::json &cells = map["cells"];
  ASSERT_EQ(cells.size(), 47u);  // 46 cells the game reads and the top-left cell

  const struct {
    int first, last;
    const char *region;
    int palette;
  } groups[] = {{0, 15, "H blocks", 2}, {16, 31, "R blocks", 3},   {32, 32, "Bomb", 4},
                {33, 33, "swept block", 5}, {34, 35, "sweeper", 6}, {38, 47, "digits", 7}};
  const char *single_names[] = {"Bomb", "swept block"};
  size_t at = 0;
  for (const auto &g : groups) {
    for (int sheet = g.first; sheet <= g.last; ++sheet, ++at) {
      const nlohmann::json &c = cells[at];
      const int n = sheet - g.first;
      std::string name = g.palette == 2   ? "H block " + std::to_string(n)
                         : g.palette == 3 ? "R block " + std::to_string(n)
                         : g.palette == 6 ? std::string(n == 0 ? "sweeper, top" : "sweeper, bottom")
                         : g.palette == 7 ? "digit " + std::to_string(n)
                                          : single_names[g.palette - 4];
      EXPECT_EQ(c["name"], name) << sheet;
      EXPECT_EQ(c["sheet_cell"], sheet);
      EXPECT_EQ(c["region"], g.region) << sheet;
      EXPECT_EQ(c["palette"], g.palette) << sheet;
      const CellSource s = kExpectedCellSources[sheet];
      EXPECT_EQ(c["column"], s.column) << sheet;
      EXPECT_EQ(c["row"], s.row) << sheet;
      EXPECT_EQ(c["x"], s.column * 12) << sheet;
      EXPECT_EQ(c["y"], s.row * 12) << sheet;
      EXPECT_EQ(c["width"], 12);
      EXPECT_EQ(c["height"], 12);
    }
  }
  const nlohmann::json &corner = cells[46];
  EXPECT_EQ(corner["name"], "transparent colour");
  EXPECT_EQ(corner["x"], 0);
  EXPECT_EQ(corner["y"], 0);
  EXPECT_TRUE(corner["region"].is_null());
  EXPECT_TRUE(corner["palette"].is_null());

  // The template paints exactly these cells in a use's tint: every cell
  // the map names differs from the unused grey of cell (15, 9).
  const Image t = read_png(dir.file("t.png"));
  const Rgb unused = t.at(15 * 12 + 6, 9 * 12 + 6);
  for (const nlohmann::json &c : cells) {
    EXPECT_NE(t.at(c["x"].get<int>() + 6, c["y"].get<int>() + 6), unused) << c["name"];
  }
}

TEST(TemplateTest, UnwritablePathIsReportedAndNothingIsCreated) {
  TempDir dir;
  const std::string out = dir.file("missing/t.png");
  const RunResult run = run_program({program_path("dravik-template"), out});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Could not open " + out + " for writing: No such file or directory\n");
  EXPECT_TRUE(list_dir(dir.path()).empty());
}

}  // namespace
