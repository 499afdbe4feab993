// dravik-check: each finding with its exact place, on small skins written
// here, and the same verdict as dravik on every one of them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testing_support::Image;
using testing_support::kExpectedCellSources;
using testing_support::Rgb;
using testing_support::RunResult;
using testing_support::TempDir;

const Rgb kOuter{40, 60, 120};   // #283C78
const Rgb kInner{10, 20, 30};    // #0A141E
const Rgb kClear{255, 0, 255};   // the playfield's pixel (0,0): transparent

// Distinct colours that stay distinct through the 15-bit curve: the red
// channel of shade k is the smallest value that the curve turns into k
// (k from 1 to 31).
Rgb shade(int k, int green) {
  int red = 0;
  while (red < 255 && testing_support::expected_bgr555(Rgb{static_cast<uint8_t>(red), 0, 0}) != k) ++red;
  return Rgb{static_cast<uint8_t>(red), static_cast<uint8_t>(green), 100};
}

std::string hex(Rgb c) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", c.r, c.g, c.b);
  return text;
}

struct Skin {
  Image bg{240, 160, kOuter};
  Image inner{192, 120, kInner};
  Image pf{192, 120, kClear};
  std::string ini = "BG=bg.png\nInnerBG=inner.png\nPF=pf.png\n";
};

// Pixel (dx, dy) of sheet cell `cell`, in the 192x120 playfield image.
void paint_cell(Image &pf, int cell, int dx, int dy, Rgb c, int offset = 0) {
  const int x = kExpectedCellSources[cell].column * 12 + dx + offset;
  const int y = kExpectedCellSources[cell].row * 12 + dy + offset;
  pf.at(x, y) = c;
}

// H blocks with the transparent colour and 16 others: shade k at the
// top-left pixel of H block k-1, so the 16th, past the limit, is in H block
// 15, whose cell is (3,8), at 36,96.
void overflow_h_blocks(Skin &s, int offset = 0) {
  for (int k = 1; k <= 16; ++k) paint_cell(s.pf, k - 1, 0, 0, shade(k, 200), offset);
}

// The frame holds kOuter and shade 1..n (green 10) along its top row.
void frame_colors(Skin &s, int n) {
  for (int k = 1; k <= n; ++k) s.bg.at(8 * k, 0) = shade(k, 10);
}

// The inner background holds kInner and shade 1..n (green 20) in its row 5.
void inner_colors(Skin &s, int n) {
  for (int k = 1; k <= n; ++k) s.inner.at(k, 5) = shade(k, 20);
}

struct Runs {
  RunResult check;
  RunResult dravik;
};

Runs run_both(const Skin &s, const TempDir &dir, const std::vector<std::string> &extra = {}) {
  using namespace testing_support;
  if (s.bg.width > 0) write_png(dir.file("bg.png"), s.bg);
  if (s.inner.width > 0) write_png(dir.file("inner.png"), s.inner);
  if (s.pf.width > 0) write_png(dir.file("pf.png"), s.pf);
  write_file(dir.file("skin.ini"), s.ini);
  // The finding tests read the full listing, which --all gives.
  std::vector<std::string> check_args = {program_path("dravik-check"), "--all", "skin.ini"};
  check_args.insert(check_args.end(), extra.begin(), extra.end());
  Runs runs;
  runs.check = run_program(check_args, dir.path());
  runs.dravik = run_program({program_path("dravik"), "skin.ini", "out.Quilx"}, dir.path());
  return runs;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool has_line(const std::string &out, const std::string &line) {
  for (const std::string &l : lines_of(out)) {
    if (l == line) return true;
  }
  return false;
}

// dravik's first message that is neither "trimming" nor an unknown key, which
// do not end a run: the one that ends its run.
std::string first_dravik_message(const std::string &out) {
  for (const std::string &l : lines_of(out)) {
    if (l != "trimming" && l.rfind("Unknown key", 0) != 0) return l;
  }
  return "";
}

// Both programs give the same verdict; a failing check names the message
// that dravik ends with.
void expect_same_verdict(const Runs &runs) {
  ASSERT_EQ(runs.check.status, runs.dravik.status) << runs.check.out << "--- dravik:\n" << runs.dravik.out;
  const std::vector<std::string> lines = lines_of(runs.check.out);
  ASSERT_FALSE(lines.empty());
  const std::string &summary = lines.back();
  if (runs.dravik.status == 0) {
    EXPECT_NE(summary.find("; dravik would compile this skin"), std::string::npos) << summary;
  } else {
    const std::string tail = "; dravik would fail with \"" + first_dravik_message(runs.dravik.out) + "\"";
    EXPECT_EQ(summary.rfind(tail), summary.size() - tail.size()) << summary << "\n--- dravik:\n" << runs.dravik.out;
  }
}

struct FindingCase {
  const char *name;
  std::function<void(Skin &)> make;
  std::vector<std::string> lines;   // each must be a line of the output
  std::vector<std::string> absent;  // none of these may be
  int status;
};

class CheckFindingTest : public ::testing::TestWithParam<FindingCase> {};

TEST_P(CheckFindingTest, ReportsFindingAtItsPlace) {
  const FindingCase &c = GetParam();
  Skin skin;
  c.make(skin);
  TempDir dir;
  const Runs runs = run_both(skin, dir);
  EXPECT_EQ(runs.check.status, c.status) << runs.check.out;
  for (const std::string &line : c.lines) EXPECT_TRUE(has_line(runs.check.out, line)) << line << "\n--- got:\n" << runs.check.out;
  for (const std::string &line : c.absent) EXPECT_FALSE(has_line(runs.check.out, line)) << line;
  expect_same_verdict(runs);
}

std::string case_name(const ::testing::TestParamInfo<FindingCase> &param) { return param.param.name; }

const std::string kBase = "BG=bg.png\nInnerBG=inner.png\nPF=pf.png\n";

const FindingCase kDescriptionCases[] = {
    {"UnknownKeyWrongCase", [](Skin &s) { s.ini = kBase + "movefreq=440\n"; },
     {"skin.ini:4: warning: unknown key \"movefreq\" is ignored; did you mean \"MoveFreq\"? (keys are case-sensitive)"},
     {},
     0},
    {"UnknownKeyTypo", [](Skin &s) { s.ini = kBase + "MusicBMP=120\n"; },
     {"skin.ini:4: warning: unknown key \"MusicBMP\" is ignored; did you mean \"MusicBPM\"?"},
     {},
     0},
    {"UnknownKeyFarFromAll", [](Skin &s) { s.ini = "Author=me\n" + kBase; },
     {"skin.ini:1: warning: unknown key \"Author\" is ignored"},
     {},
     0},
    {"CommentIsAKey", [](Skin &s) { s.ini = kBase + "; drawn by me\n"; },
     {"skin.ini:4: warning: unknown key \";drawnbyme\" is ignored (a description has no comments: a line starting "
      "with \";\" is read as a key)"},
     {},
     0},
    {"RepeatedKeyDifferentValue", [](Skin &s) { s.ini = kBase + "MusicBPM=120\nMusicBPM=90\n"; },
     {"skin.ini:5: warning: \"MusicBPM\" is given again with a different value (\"90\"; line 4 gave \"120\"): the "
      "last one wins",
      "skin.ini: note: music \"\" (default), 90.0 BPM, loop start 0 (default), loop length 0 (default)"},
     {},
     0},
    {"RepeatedKeySameValueIsFine", [](Skin &s) { s.ini = kBase + "PF=pf.png\n"; },
     {"skin.ini: 0 errors, 0 warnings; dravik would compile this skin"},
     {},
     0},
    {"BlankLineRepeatsImageKey", [](Skin &s) { s.ini = kBase + "\n"; },
     {"skin.ini:4: warning: blank line repeats the previous key, \"PF=pf.png\" of line 3: dravik loads pf.png again"},
     {},
     0},
    {"BlankLineRepeatsSetting", [](Skin &s) { s.ini = kBase + "MoveFreq=440\n  \t\n"; },
     {"skin.ini:5: warning: blank line repeats the previous key, \"MoveFreq=440\" of line 4: dravik stores the same "
      "value again"},
     {},
     0},
    {"SectionAloneRepeatsKey", [](Skin &s) { s.ini = kBase + "[Music]\nMusicBPM=120\n"; },
     {"skin.ini:4: warning: the section header [Music] stands alone on its line and repeats the previous key, "
      "\"PF=pf.png\" of line 3: dravik loads pf.png again"},
     {},
     0},
    {"SectionBeforeAnyKey", [](Skin &s) { s.ini = "[Skin]\n" + kBase; },
     {"skin.ini:1: warning: the section header [Skin] stands alone on its line and comes before any key: dravik "
      "reports it as an unknown key (\"Unknown key [Skin]=(got: 0)\")"},
     {},
     0},
    {"BackgroundMissing", [](Skin &s) { s.ini = "InnerBG=inner.png\nPF=pf.png\n"; },
     {"skin.ini: error: skin.ini does not name the BG (background image); add the key"},
     {},
     1},
    {"BothImagesMissing", [](Skin &s) { s.ini = "Music=x\n"; },
     {"skin.ini: error: skin.ini does not name the BG (background image) and PF (playfield image); add both keys"},
     {},
     1},
    {"BackgroundDoesNotLoad", [](Skin &s) { s.ini = "BG=nothere.png\nInnerBG=inner.png\nPF=pf.png\n"; },
     {"skin.ini:1: error: Could not load background image from nothere.png",
      "skin.ini:1: note: dravik stops reading here and adds \"Could not parse skin.ini\"; dravik-check reads on"},
     {"skin.ini: error: skin.ini does not name the BG (background image); add the key"},
     1},
    {"UnknownKeyThenFailure", [](Skin &s) { s.ini = "Author=me\nBG=nothere.png\nPF=pf.png\n"; },
     {"skin.ini:1: warning: unknown key \"Author\" is ignored",
      "skin.ini:2: error: Could not load background image from nothere.png",
      "skin.ini: 1 error, 1 warning; dravik would fail with \"Could not load background image from nothere.png\""},
     {},
     1},
    // The failure repeats on the blank line: one finding, counted.
    {"BlankLineRepeatsFailure", [](Skin &s) { s.ini = "PF=pf.png\nBG=nothere.png\n\n"; },
     {"skin.ini:2: error: Could not load background image from nothere.png (lines 2 to 3: 2 times)",
      "skin.ini:3: warning: blank line repeats the previous key, \"BG=nothere.png\" of line 2: dravik loads "
      "nothere.png again"},
     {"skin.ini:3: error: Could not load background image from nothere.png"},
     1},
    // Blank lines in a row are one finding with their count.
    {"BlankLinesRepeatASetting", [](Skin &s) { s.ini = "BG=bg.png\nPF=pf.png\nMoveFreq=440\n\n\n\n"; },
     {"skin.ini:4: warning: blank line repeats the previous key, \"MoveFreq=440\" of line 3: dravik stores the "
      "same value again (lines 4 to 6: 3 times)"},
     {"skin.ini:5: warning: blank line repeats the previous key, \"MoveFreq=440\" of line 3: dravik stores the "
      "same value again"},
     0},
    {"BackgroundWrongSize", [](Skin &s) { s.bg = Image(192, 120, kOuter); },
     {"skin.ini:1: error: Background image is 192x120 pixels, not 240x160 as expected."},
     {},
     1},
    {"EveryImageFailureAfterTheFirst",
     [](Skin &s) {
       s.bg = Image(192, 120, kOuter);
       s.pf = Image(100, 50, kClear);
     },
     {"skin.ini:1: error: Background image is 192x120 pixels, not 240x160 as expected.",
      "skin.ini:3: error: Playfield image is 100x50 pixels, not 240x160 or 192x120 as expected."},
     {},
     1},
    {"InnerBackgroundWrongSize", [](Skin &s) { s.inner = Image(240, 120, kInner); },
     {"skin.ini:2: error: Inner background image is 240x120 pixels, not 240x160 or 192x120 as expected."},
     {},
     1},
    {"TrimmedPlayfieldIsANote",
     [](Skin &s) {
       s.pf = Image(240, 160, Rgb{1, 2, 3});
       s.pf.fill_rect(32, 32, 192, 120, kClear);
     },
     {"skin.ini:3: note: playfield image pf.png is 240x160: dravik trims it to its 192x120 inner area from 32,32 "
      "(and prints \"trimming\"); positions below are in the 240x160 image"},
     {},
     0},
};

INSTANTIATE_TEST_SUITE_P(Description, CheckFindingTest, ::testing::ValuesIn(kDescriptionCases),
                         case_name);

const FindingCase kColorCases[] = {
    {"HBlocksOverflow", [](Skin &s) { overflow_h_blocks(s); },
     {"pf.png: error: H blocks: 17 colours, 1 more than the 16 (the transparent colour and 15 others) of a palette "
      "(dravik: \"There are more than 15 nontransparent colors in H blocks.\")",
      "pf.png:36,96: error: H blocks: colour 17, " + hex(shade(16, 200)) +
          ", is past the limit (cell (3,8), H block 15; first of 1 pixel)"},
     {},
     1},
    {"HBlocksAtTheLimitPass", [](Skin &s) { for (int k = 1; k <= 15; ++k) paint_cell(s.pf, k - 1, 0, 0, shade(k, 200)); },
     {"pf.png: note: H blocks: 16 of 16 colours: the transparent colour and 15 others (at most 15)",
      "pf.png: note: R blocks: 1 of 16 colours: the transparent colour alone (15 more fit)"},
     {},
     0},
    {"TrimmedPlayfieldOverflowInDrawnCoordinates",
     [](Skin &s) {
       s.pf = Image(240, 160, Rgb{1, 2, 3});
       s.pf.fill_rect(32, 32, 192, 120, kClear);
       overflow_h_blocks(s, 32);
     },
     {"pf.png:68,128: error: H blocks: colour 17, " + hex(shade(16, 200)) +
      ", is past the limit (cell (3,8), H block 15; first of 1 pixel)"},
     {},
     1},
    {"InnerCutFromBackgroundOverflow",
     [](Skin &s) {
       s.ini = "BG=bg.png\nPF=pf.png\n";
       for (int k = 1; k <= 16; ++k) s.bg.at(32 + k, 37) = shade(k, 20);
     },
     {"bg.png: error: inner background (the background's inner area, as no InnerBG is named): 17 colours, 1 more "
      "than the 16 of a palette (dravik: \"There are more than 16 colors in inner background.\")",
      "bg.png:48,37: error: inner background: colour 17, " + hex(shade(16, 20)) +
          ", is past the limit (first of 1 pixel)",
      "bg.png: note: outer background (the frame around the inner area): 1 of 16 colours"},
     {},
     1},
    {"InnerAreaOfBackgroundIsNotFrame",
     [](Skin &s) {
       for (int k = 1; k <= 20; ++k) s.bg.at(32 + k, 40) = shade(k, 20);
     },
     {"bg.png: note: outer background (the frame around the inner area): 1 of 16 colours"},
     {},
     0},
    {"TransparentNeverShownCostsAnEntry",
     [](Skin &s) {
       // The Bomb's cell (0,9) holds 16 colours and no transparent pixel.
       for (int i = 0; i < 144; ++i) s.pf.at(i % 12, 108 + i / 12) = shade(i % 16 + 1, 40);
     },
     {"pf.png:0,108: warning: Bomb: the transparent colour #FF00FF (pixel 0,0) never appears in the region's cells "
      "(the first is cell (0,9), Bomb), but still takes palette entry 0: 15 entries are left for the region's own "
      "colours",
      "pf.png:3,109: error: Bomb: colour 17, " + hex(shade(16, 40)) +
          ", is past the limit (cell (0,9), Bomb; first of 9 pixels)"},
     {},
     1},
    // Anti-aliasing against the magenta key: a ring of #9F189F, half way
    // between the key and the dark outline inside it, in H block 0 (cell
    // (6,4), pixels 72-83, 48-59). A blend's partner may be any of its eight
    // neighbours, so the ring's corner, diagonal to the outline, is the first.
    {"FringeAroundTheTransparentColour",
     [](Skin &s) {
       s.pf.fill_rect(73, 49, 10, 10, Rgb{159, 24, 159});
       s.pf.fill_rect(74, 50, 8, 8, Rgb{40, 0, 40});
       s.pf.fill_rect(75, 51, 6, 6, Rgb{200, 180, 40});
     },
     {"pf.png:73,49: warning: H blocks: #9F189F (cell (6,4), H block 0, 36 pixels) lies between the transparent "
      "colour #FF00FF and #280028 where they meet: anti-aliasing against the transparent colour shows on the "
      "console as a solid halo; paint such pixels #280028 or transparent"},
     {},
     0},
    // An outline that touches the key but is no blend of it is not a fringe.
    {"OutlineIsNoFringe",
     [](Skin &s) {
       s.pf.fill_rect(73, 49, 10, 10, Rgb{40, 0, 40});
       s.pf.fill_rect(74, 50, 8, 8, Rgb{200, 180, 40});
     },
     {},
     {"pf.png:73,49: warning: H blocks: #280028 (cell (6,4), H block 0, 36 pixels) lies between the transparent "
      "colour #FF00FF and #C8B428 where they meet: anti-aliasing against the transparent colour shows on the "
      "console as a solid halo; paint such pixels #C8B428 or transparent"},
     0},
    {"TransparentNeverShownButFits",
     [](Skin &s) { s.pf.fill_rect(144, 0, 12, 24, shade(3, 50)); },
     {"pf.png:144,0: note: sweeper: the transparent colour #FF00FF (pixel 0,0) never appears in the region's cells "
      "(the first is cell (12,0), sweeper, top), but still takes palette entry 0: 15 entries are left for the "
      "region's own colours"},
     {},
     0},
    {"SameConsoleColourInInnerBackground",
     [](Skin &s) {
       s.inner.at(10, 10) = Rgb{246, 0, 0};
       s.inner.at(20, 30) = Rgb{255, 0, 0};
     },
     {"inner.png:20,30: warning: inner background: #FF0000 and #F60000 (first at 10,10) both become the 15-bit "
      "colour 0x001F: two palette entries for one colour on the console"},
     {},
     0},
    {"SameConsoleColourInRBlocks",
     [](Skin &s) {
       paint_cell(s.pf, 16, 0, 0, Rgb{0, 0, 246});  // R block 0: cell (1,4), 12,48
       paint_cell(s.pf, 19, 2, 1, Rgb{0, 0, 255});  // R block 3: cell (8,9), 98,109
     },
     {"pf.png:98,109: warning: R blocks: #0000FF (cell (8,9), R block 3) and #0000F6 (first at 12,48) both become "
      "the 15-bit colour 0x7C00: two palette entries for one colour on the console"},
     {},
     0},
    {"TrimmedInnerBackgroundInDrawnCoordinates",
     [](Skin &s) {
       s.inner = Image(240, 160, Rgb{1, 2, 3});
       s.inner.fill_rect(32, 32, 192, 120, kInner);
       s.inner.at(42, 42) = Rgb{246, 0, 0};
       s.inner.at(52, 62) = Rgb{255, 0, 0};
     },
     {"inner.png:52,62: warning: inner background: #FF0000 and #F60000 (first at 42,42) both become the 15-bit "
      "colour 0x001F: two palette entries for one colour on the console",
      "bg.png: note: backdrop: the outer background has a free palette entry (1 of 16 used), so both background "
      "palettes start with the inner background's colour #0A141E (its pixel 32,32) at entry 0"},
     {},
     0},
    {"TrimmedPlayfieldTransparentColour",
     [](Skin &s) {
       s.pf = Image(240, 160, Rgb{1, 2, 3});
       s.pf.fill_rect(32, 32, 192, 120, kClear);
       s.pf.fill_rect(32 + 144, 32, 12, 24, shade(3, 50));
     },
     {"pf.png:176,32: note: sweeper: the transparent colour #FF00FF (pixel 32,32) never appears in the region's "
      "cells (the first is cell (12,0), sweeper, top), but still takes palette entry 0: 15 entries are left for the "
      "region's own colours"},
     {},
     0},
    {"BackdropOuterHasRoom", [](Skin &) {},
     {"bg.png: note: backdrop: the outer background has a free palette entry (1 of 16 used), so both background "
      "palettes start with the inner background's colour #0A141E (its pixel 0,0) at entry 0"},
     {},
     0},
    {"BackdropOuterFull",
     [](Skin &s) { frame_colors(s, 15); },
     {"inner.png: note: backdrop: the outer background is full (16 of 16) and the inner background has a free entry "
      "(1 of 16 used), so both background palettes start with the outer background's colour #283C78 (its pixel 0,0) "
      "at entry 0"},
     {},
     0},
    {"BackdropBothFullSharing",
     [](Skin &s) {
       frame_colors(s, 15);
       inner_colors(s, 14);
       s.inner.at(50, 60) = shade(3, 10);  // also in the frame
     },
     {"inner.png:50,60: note: backdrop: both background palettes are full (16 and 16); " + hex(shade(3, 10)) +
      ", first seen here, is in both and becomes entry 0 of both"},
     {},
     0},
    {"BackdropBothFullSharingNone",
     [](Skin &s) {
       frame_colors(s, 15);
       inner_colors(s, 15);
     },
     {"inner.png:0,0: warning: There are more than 31 colors in the background. Both background palettes are full "
      "(16 and 16) and share no colour, so on the console the inner background's #0A141E (its entry 0: this pixel "
      "and 23024 more) shows as the outer background's entry 0, #283C78; to fix it, use one colour in both, e.g. "
      "paint one of the inner background's colours with a colour of the frame"},
     {},
     0},
};

INSTANTIATE_TEST_SUITE_P(Colors, CheckFindingTest, ::testing::ValuesIn(kColorCases),
                         case_name);

const FindingCase kSettingCases[] = {
    {"DefaultsInArtistUnits", [](Skin &) {},
     {"skin.ini: note: music \"\" (default), 0.0 BPM (default), loop start 0 (default), loop length 0 (default)",
      // 131072 / (2048 - 1978), / (2048 - 1943), / (2048 - 363)
      "skin.ini: note: sounds as played: move 1872.5 Hz (default), rotate 1248.3 Hz (default), blawk 77.8 Hz "
      "(default)"},
     {},
     0},
    {"GivenSettings",
     [](Skin &s) { s.ini = kBase + "Music=kitten\nMusicBPM=120\nMusicLoopStart=8\nMusicLoopLen=64\nMoveFreq=440\n"; },
     // 120 BPM is stored as 1123593, 119.99997 BPM; 440 Hz: register 1751, 131072 / 297 Hz.
     {"skin.ini: note: music \"kitten\", 120.0 BPM, loop start 8, loop length 64",
      "skin.ini: note: sounds as played: move 441.3 Hz, rotate 1248.3 Hz (default), blawk 77.8 Hz (default)"},
     {},
     0},
    {"FrequenciesOutOfRange",
     [](Skin &s) { s.ini = kBase + "MoveFreq=50\nRotateFreq=abc\nBlawkFreq=200000\n"; },
     {"skin.ini:4: warning: MoveFreq=50: 50 Hz gives the negative sound register value -573; the lowest pitch the "
      "sound can play is 64 Hz (register 0)",
      "skin.ini:5: warning: RotateFreq=abc: the value is not a number and reads as 0",
      "skin.ini:5: warning: RotateFreq=abc: 0 Hz gives the negative sound register value -2147481600; the lowest "
      "pitch the sound can play is 64 Hz (register 0)",
      "skin.ini:6: warning: BlawkFreq=200000: 200000 Hz gives the sound register value 2048, beyond the largest it "
      "holds, 2047 (131072 Hz)",
      "skin.ini: note: sounds as played: move none (register -573), rotate none (register -2147481600), blawk none "
      "(register 2048)"},
     {},
     0},
    {"FrequencyAtTheEdgesIsFine", [](Skin &s) { s.ini = kBase + "MoveFreq=64\nRotateFreq=131072\n"; },
     {"skin.ini: note: sounds as played: move 64.0 Hz, rotate 131072.0 Hz, blawk 77.8 Hz (default)",
      "skin.ini: 0 errors, 0 warnings; dravik would compile this skin"},
     {},
     0},
    {"TempoAndLoopThatDoNotFit",
     [](Skin &s) { s.ini = kBase + "MusicBPM=-1\nMusicLoopLen=70000\nMusicLoopStart=12 bars\n"; },
     {"skin.ini:4: warning: MusicBPM=-1: the tempo does not fit the 32 bits the skin file keeps (1 BPM is 9363); it "
      "is stored as 4294957933",
      "skin.ini:5: warning: MusicLoopLen=70000: 70000 does not fit the 16 bits the skin file keeps; it is stored as "
      "4464",
      "skin.ini:6: warning: MusicLoopStart=12 bars: only \"12\" is read as the number; \" bars\" is ignored"},
     {},
     0},
    {"MusicNameCut", [](Skin &s) { s.ini = kBase + "Music=abcdefghijklmnopqrstuvwxyz\n"; },
     {"skin.ini:4: warning: Music=abcdefghijklmnopqrstuvwxyz: a music name holds at most 24 characters; it is cut to "
      "\"abcdefghijklmnopqrstuvwx\""},
     {},
     0},
};

INSTANTIATE_TEST_SUITE_P(Settings, CheckFindingTest, ::testing::ValuesIn(kSettingCases),
                         case_name);

// Four regions overflow: dravik names only the first; dravik-check gives
// every one, and every colour past each limit with its first pixel.
TEST(CheckTest, ReportsEveryOverflowingRegionWhereDravikStopsAtTheFirst) {
  Skin s;
  frame_colors(s, 16);  // 17th colour: shade 16 at 128,0
  inner_colors(s, 16);  // 17th colour: shade 16 at 16,5
  overflow_h_blocks(s);
  // Digits: shade 1..12 along digit 0's top row (cell (2,0)), 13..16 along
  // digit 1's (cell (3,0)): the 17th colour is at 39,0.
  for (int k = 1; k <= 16; ++k) s.pf.at(k <= 12 ? 24 + k - 1 : 36 + k - 13, 0) = shade(k, 30);
  TempDir dir;
  const Runs runs = run_both(s, dir);
  EXPECT_EQ(runs.dravik.out, "There are more than 16 colors in outer background.\n");
  EXPECT_EQ(runs.dravik.status, 1);
  const std::vector<std::string> expected = {
      "bg.png: error: outer background (the frame around the inner area): 17 colours, 1 more than the 16 of a "
      "palette (dravik: \"There are more than 16 colors in outer background.\")",
      "bg.png:128,0: error: outer background: colour 17, " + hex(shade(16, 10)) +
          ", is past the limit (first of 1 pixel)",
      "inner.png: error: inner background: 17 colours, 1 more than the 16 of a palette (dravik: \"There are more "
      "than 16 colors in inner background.\")",
      "inner.png:16,5: error: inner background: colour 17, " + hex(shade(16, 20)) +
          ", is past the limit (first of 1 pixel)",
      "pf.png: error: H blocks: 17 colours, 1 more than the 16 (the transparent colour and 15 others) of a palette "
      "(dravik: \"There are more than 15 nontransparent colors in H blocks.\")",
      "pf.png:36,96: error: H blocks: colour 17, " + hex(shade(16, 200)) +
          ", is past the limit (cell (3,8), H block 15; first of 1 pixel)",
      "pf.png: error: digits: 17 colours, 1 more than the 16 (the transparent colour and 15 others) of a palette "
      "(dravik: \"There are more than 15 nontransparent colors in the digits.\")",
      "pf.png:39,0: error: digits: colour 17, " + hex(shade(16, 30)) +
          ", is past the limit (cell (3,0), digit 1; first of 1 pixel)",
  };
  std::vector<std::string> errors;
  for (const std::string &l : lines_of(runs.check.out)) {
    if (l.find(": error: ") != std::string::npos) errors.push_back(l);
  }
  EXPECT_EQ(errors, expected) << runs.check.out;
  EXPECT_EQ(lines_of(runs.check.out).back(),
            "skin.ini: 8 errors, 0 warnings; dravik would fail with \"There are more than 16 colors in outer "
            "background.\"");
  expect_same_verdict(runs);
}

// The benchmark's worst case: every region at its limit, both background
// palettes full and sharing one colour, which dravik compiles.
TEST(CheckTest, WorstCaseSkinIsAtEveryLimit) {
  using namespace testing_support;
  TempDir dir;
  ASSERT_EQ(run_program({program_path("dravik-bench-worst-case"), dir.path()}).status, 0);
  const RunResult check = run_program({program_path("dravik-check"), "worst-case.ini"}, dir.path());
  const RunResult dravik = run_program({program_path("dravik"), "worst-case.ini", "out.Quilx"}, dir.path());
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(dravik.status, 0);
  EXPECT_TRUE(has_line(check.out, "background.png: note: outer background (the frame around the inner area): 16 of 16 "
                                  "colours"));
  EXPECT_TRUE(has_line(check.out, "playfield.png: note: digits: 16 of 16 colours: the transparent colour and 15 "
                                  "others (at most 15)"));
  // The shared colour is pattern position 15, first at x = 15 of row 0.
  EXPECT_TRUE(has_line(check.out, "inner.png:15,0: note: backdrop: both background palettes are full (16 and 16); "
                                  "#070707, first seen here, is in both and becomes entry 0 of both"))
      << check.out;
}

// The worst case with one more colour in each of the eight regions, at the
// last pixel that each region's gathering visits: all eight are reported,
// dravik names the first.
TEST(CheckTest, WorstCaseWithOneMoreColourEverywhere) {
  using namespace testing_support;
  TempDir dir;
  ASSERT_EQ(run_program({program_path("dravik-bench-worst-case"), dir.path()}).status, 0);
  Image bg = read_png(dir.file("background.png"));
  Image inner = read_png(dir.file("inner.png"));
  Image pf = read_png(dir.file("playfield.png"));
  const Rgb extra{1, 1, 1};
  bg.at(239, 159) = extra;
  inner.at(191, 119) = extra;
  // The last cell of each sheet region, its bottom-right pixel.
  const int last_cells[6] = {15, 31, 32, 33, 35, 47};
  for (int cell : last_cells) paint_cell(pf, cell, 11, 11, extra);
  write_png(dir.file("background.png"), bg);
  write_png(dir.file("inner.png"), inner);
  write_png(dir.file("playfield.png"), pf);
  const RunResult check = run_program({program_path("dravik-check"), "--all", "worst-case.ini"}, dir.path());
  const RunResult dravik = run_program({program_path("dravik"), "worst-case.ini", "out.Quilx"}, dir.path());
  EXPECT_EQ(dravik.out, "There are more than 16 colors in outer background.\n");
  EXPECT_EQ(check.status, 1);
  const char *const expected[] = {
      "background.png:239,159: error: outer background: colour 17, #010101, is past the limit (first of 1 pixel)",
      "inner.png:191,119: error: inner background: colour 17, #010101, is past the limit (first of 1 pixel)",
      "playfield.png:47,107: error: H blocks: colour 17, #010101, is past the limit (cell (3,8), H block 15; first "
      "of 1 pixel)",
      "playfield.png:107,107: error: R blocks: colour 17, #010101, is past the limit (cell (8,8), R block 15; first "
      "of 1 pixel)",
      "playfield.png:11,119: error: Bomb: colour 17, #010101, is past the limit (cell (0,9), Bomb; first of 1 "
      "pixel)",
      "playfield.png:143,107: error: swept block: colour 17, #010101, is past the limit (cell (11,8), swept block; "
      "first of 1 pixel)",
      "playfield.png:155,23: error: sweeper: colour 17, #010101, is past the limit (cell (12,1), sweeper, bottom; "
      "first of 1 pixel)",
      "playfield.png:143,11: error: digits: colour 17, #010101, is past the limit (cell (11,0), digit 9; first of 1 "
      "pixel)",
  };
  for (const char *line : expected) EXPECT_TRUE(has_line(check.out, line)) << line << "\n" << check.out;
  EXPECT_EQ(lines_of(check.out).back(),
            "worst-case.ini: 16 errors, 0 warnings; dravik would fail with \"There are more than 16 colors in outer "
            "background.\"")
      << check.out;
}

// Skins drawn from seeds: each region at or just under its limit, up to two
// of them (chosen by the seed, or none) just over it, with and without
// InnerBG and trimming. The verdicts always agree, and a failing check names
// the message dravik stops with.
TEST(CheckTest, SameVerdictAsDravikOnSeededSkins) {
  uint32_t state = 12345;
  auto next = [&state](int n) {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) % static_cast<uint32_t>(n));
  };
  int failing = 0, passing = 0;
  for (int seed = 0; seed < 24; ++seed) {
    const int over_a = next(11), over_b = next(16);  // region rows 0-7, or none
    // Colours of a region besides its first (the backdrop or the
    // transparent colour): 13 to 15 within the limit, 16 to 18 over it.
    auto own_colors = [&](int row) { return row == over_a || row == over_b ? 16 + next(3) : 13 + next(3); };
    Skin s;
    const bool name_inner = next(2) == 0;
    const bool trim_pf = next(2) == 0;
    s.ini = name_inner ? kBase : "BG=bg.png\nPF=pf.png\n";
    frame_colors(s, own_colors(0));
    const int inner_n = own_colors(1);
    if (name_inner) {
      inner_colors(s, inner_n);
    } else {
      for (int k = 1; k <= inner_n; ++k) s.bg.at(40 + k, 50) = shade(k, 20);
    }
    // Each sheet region: its colours spread over its cells.
    const int first_cells[6] = {0, 16, 32, 33, 34, 38};
    const int cell_counts[6] = {16, 16, 1, 1, 2, 10};
    for (int r = 0; r < 6; ++r) {
      const int n = own_colors(2 + r);
      for (int k = 1; k <= n; ++k) {
        const int cell = first_cells[r] + (k - 1) % cell_counts[r];
        const int j = (k - 1) / cell_counts[r];
        paint_cell(s.pf, cell, j % 12, 5 + j / 12, shade(k, 60 + 20 * r));
      }
    }
    if (trim_pf) {
      Image big(240, 160, Rgb{1, 2, 3});
      for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 192; ++x) big.at(x + 32, y + 32) = s.pf.at(x, y);
      }
      s.pf = big;
    }
    TempDir dir;
    const Runs runs = run_both(s, dir);
    SCOPED_TRACE("seed " + std::to_string(seed));
    expect_same_verdict(runs);
    (runs.dravik.status == 0 ? passing : failing)++;
  }
  // The seeds give both kinds of skin.
  EXPECT_GE(failing, 5);
  EXPECT_GE(passing, 3);
}

// Every colour past the limit is listed, in order of first sight.
TEST(CheckTest, ListsEveryColourPastTheLimit) {
  Skin s;
  for (int k = 1; k <= 18; ++k) s.inner.at(k, 5) = shade(k, 20);
  TempDir dir;
  const Runs runs = run_both(s, dir);
  EXPECT_TRUE(has_line(runs.check.out, "inner.png: error: inner background: 19 colours, 3 more than the 16 of a "
                                       "palette (dravik: \"There are more than 16 colors in inner background.\")"))
      << runs.check.out;
  for (int k = 16; k <= 18; ++k) {
    const std::string line = "inner.png:" + std::to_string(k) + ",5: error: inner background: colour " +
                             std::to_string(k + 1) + ", " + hex(shade(k, 20)) + ", is past the limit (first of 1 pixel)";
    EXPECT_TRUE(has_line(runs.check.out, line)) << line << "\n" << runs.check.out;
  }
  expect_same_verdict(runs);
}

TEST(CheckTest, DescriptionThatCannotBeOpened) {
  using namespace testing_support;
  TempDir dir;
  const RunResult check = run_program({program_path("dravik-check"), "nothere.ini"}, dir.path());
  const RunResult dravik = run_program({program_path("dravik"), "nothere.ini", "out.Quilx"}, dir.path());
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(dravik.status, 1);
  EXPECT_TRUE(has_line(check.out, "nothere.ini: error: " + first_dravik_message(dravik.out))) << check.out;
}

// A folder opens but cannot be read: dravik fails with its read message,
// which decides before the missing keys.
TEST(CheckTest, DescriptionThatCannotBeRead) {
  using namespace testing_support;
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("skin.ini").c_str(), 0700), 0);
  const RunResult check = run_program({program_path("dravik-check"), "skin.ini"}, dir.path());
  const RunResult dravik = run_program({program_path("dravik"), "skin.ini", "out.Quilx"}, dir.path());
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(dravik.status, 1);
  EXPECT_EQ(dravik.out, "Could not read skin description file skin.ini: Is a directory\n");
  EXPECT_TRUE(has_line(check.out, "skin.ini: error: Could not read skin description file skin.ini: Is a directory"))
      << check.out;
  EXPECT_EQ(lines_of(check.out).back(),
            "skin.ini: 2 errors, 0 warnings; dravik would fail with \"Could not read skin description file skin.ini: "
            "Is a directory\"");
}

// A blank line repeats the key before it, so a wrong-sized image named once
// and followed by thousands of blank lines is loaded and refused thousands
// of times; memory must stay bounded (it once grew by a whole image a line).
TEST(CheckTest, RepeatedFailingImageKeyKeepsMemoryBounded) {
  using namespace testing_support;
  TempDir dir;
  write_png(dir.file("tall.png"), Image(240, 161, Rgb{1, 2, 3}));
  write_file(dir.file("skin.ini"), "BG=tall.png\n" + std::string(4000, '\n'));
  // Under AddressSanitizer freed memory is held back for a while; hold back
  // little, so that the bound measures what the program keeps.
  const char *asan = std::getenv("ASAN_OPTIONS");
  const std::string options = std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=1";
  setenv("ASAN_OPTIONS", options.c_str(), 1);
  const RunResult check = run_program({program_path("dravik-check"), "skin.ini"}, dir.path());
  EXPECT_EQ(check.status, 1);
  // The repeats are counted in one finding each, not listed line by line.
  EXPECT_TRUE(has_line(check.out, "skin.ini:1: error: Background image is 240x161 pixels, not 240x160 as expected. "
                                  "(lines 1 to 4001: 4001 times)"))
      << check.out.substr(0, 2000);
  EXPECT_LT(lines_of(check.out).size(), 30u) << check.out.substr(0, 2000);
  // 4000 images of 240x161 kept alive would take 600 MB.
  EXPECT_GT(check.peak_kb, 0);
  EXPECT_LT(check.peak_kb, 100 * 1024) << "peak " << check.peak_kb << " KB";
  if (asan != nullptr) {
    setenv("ASAN_OPTIONS", asan, 1);
  } else {
    unsetenv("ASAN_OPTIONS");
  }
}

// Image paths are read from the current folder; a path that is there from
// the description's folder is pointed out, with the command that works.
TEST(CheckTest, PathRelativeToTheDescriptionsFolderIsPointedOut) {
  using namespace testing_support;
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("skin").c_str(), 0700), 0);
  write_png(dir.file("skin/bg.png"), Image(240, 160, kOuter));
  write_png(dir.file("skin/pf.png"), Image(192, 120, kClear));
  write_file(dir.file("skin/skin.ini"), "BG=bg.png\nPF=pf.png\n");
  const RunResult check = run_program({program_path("dravik-check"), "skin/skin.ini"}, dir.path());
  EXPECT_EQ(check.status, 1);
  EXPECT_TRUE(has_line(check.out, "skin/skin.ini:1: note: image paths are read from the folder dravik runs in, not "
                                  "the description's: bg.png is skin/bg.png from here; run it from the description's "
                                  "folder: cd skin && dravik skin.ini SKIN.Quilx"))
      << check.out;
  // From that folder it compiles.
  EXPECT_EQ(run_program({program_path("dravik-check"), "skin.ini"}, dir.file("skin")).status, 0);
}

// What the console cannot show: partial transparency anywhere, and any
// transparency in a background. The images are RGBA PNGs.
TEST(CheckTest, TransparencyTheConsoleCannotShow) {
  using namespace testing_support;
  TempDir dir;
  Image bg(240, 160, kOuter);
  bg.alpha.assign(bg.pixels.size(), 255);
  bg.alpha[static_cast<size_t>(10 * 240 + 20)] = 0;    // fully transparent at 20,10
  bg.alpha[static_cast<size_t>(10 * 240 + 21)] = 0;
  Image pf(192, 120, kClear);
  pf.alpha.assign(pf.pixels.size(), 255);
  pf.alpha[static_cast<size_t>(50 * 192 + 75)] = 128;  // half transparent at 75,50
  write_png(dir.file("bg.png"), bg, PngKind::kRgba);
  write_png(dir.file("pf.png"), pf, PngKind::kRgba);
  write_file(dir.file("skin.ini"), "BG=bg.png\nPF=pf.png\n");
  const RunResult check = run_program({program_path("dravik-check"), "skin.ini"}, dir.path());
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_TRUE(has_line(check.out, "bg.png:20,10: warning: 2 fully transparent pixels (this is the first) in a "
                                  "background, which has no transparency: on the console they show as #000000"))
      << check.out;
  EXPECT_TRUE(has_line(check.out, "pf.png:75,50: warning: 1 partly transparent pixel (this is the first): the console "
                                  "has no partial transparency, so it shows as its colour without it"))
      << check.out;
}

TEST(CheckTest, WrongArgumentsAreItsOwnFailure) {
  using namespace testing_support;
  const RunResult none = run_program({program_path("dravik-check")});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out,
            "dravik-check: wrong number of arguments, expected SKIN.ini [MARKED.png]; see dravik-check --help\n");
  const RunResult many = run_program({program_path("dravik-check"), "a.ini", "b.png", "c"});
  EXPECT_EQ(many.status, 2);
}

// The picture: the colour past the limit keeps its own colour, in a red
// halo; everything else is dimmed, so no source colour appears as it is.
TEST(CheckTest, MarkedPictureShowsTheOffendingPixel) {
  using namespace testing_support;
  Skin s;
  overflow_h_blocks(s);
  TempDir dir;
  const Runs runs = run_both(s, dir, {"marked.png"});
  ASSERT_EQ(runs.check.status, 1) << runs.check.out;
  ASSERT_TRUE(file_exists(dir.file("marked.png")));
  const Image picture = read_png(dir.file("marked.png"));
  const Rgb offending = shade(16, 200);
  const Rgb within = shade(15, 200);
  const Rgb red{255, 32, 32};
  int found = 0, undimmed = 0, left = picture.width, top = picture.height, right = -1, bottom = -1;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const Rgb c = picture.at(x, y);
      // Source colours that are not past a limit appear only dimmed.
      if (c == kClear || c == kOuter || c == kInner || c == within) ++undimmed;
      if (c == offending) {
        ++found;
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
      }
    }
  }
  EXPECT_EQ(undimmed, 0);
  // One source pixel, enlarged to a square, ringed in red.
  ASSERT_GT(found, 0);
  const int side = right - left + 1;
  EXPECT_GE(side, 2);
  EXPECT_EQ(bottom - top + 1, side);
  EXPECT_EQ(found, side * side);
  EXPECT_EQ(picture.at(left - 1, top), red);
  EXPECT_EQ(picture.at(right + 1, bottom), red);
  EXPECT_EQ(picture.at(left, top - 1), red);
  EXPECT_EQ(picture.at(right, bottom + 1), red);
}

// A skin that dravik compiles gives status 0 also with a picture.
TEST(CheckTest, CleanSkinWithPicture) {
  using namespace testing_support;
  Skin s;
  TempDir dir;
  const Runs runs = run_both(s, dir, {"marked.png"});
  EXPECT_EQ(runs.check.status, 0) << runs.check.out;
  EXPECT_EQ(runs.dravik.status, 0);
  EXPECT_TRUE(file_exists(dir.file("marked.png")));
  EXPECT_EQ(lines_of(runs.check.out).back(), "skin.ini: 0 errors, 0 warnings; dravik would compile this skin");
}

// The example skin compiles, and dravik-check agrees.
TEST(CheckTest, ExampleSkinAgrees) {
  using namespace testing_support;
  const std::string folder = source_path("examples/kitten");
  TempDir dir;
  const RunResult check = run_program({program_path("dravik-check"), "kitten.ini"}, folder);
  const RunResult dravik = run_program({program_path("dravik"), "kitten.ini", dir.file("k.Quilx")}, folder);
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(dravik.status, 0);
}

}  // namespace
