// dravik-fit, dravik and dravik-check agree: a table of fitted skins of
// every kind of art passes dravik-check without a warning, the alpha rule
// is the same in every tool, and the checker's summary fits a screen
// however much fails.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/skin_regions.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

const Rgb kKey{255, 0, 255};

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

uint8_t channel(double v) { return static_cast<uint8_t>(std::lround(std::max(0.0, std::min(255.0, v)))); }

Rgb blend(Rgb a, Rgb b, double f) {  // f of b over a
  return Rgb{channel(a.r + (b.r - a.r) * f), channel(a.g + (b.g - a.g) * f), channel(a.b + (b.b - a.b) * f)};
}

// How much of playfield pixel (x, y) of a cell a ball covers, from n x n
// samples: 0 to 1. By default a ball of radius 4.7 a little off the cell's
// middle, which gives many levels of cover.
struct Ball {
  int samples = 8;
  double cx = 5.7, cy = 6.2, r2 = 22.1;
};

double ball_cover(int x, int y, const Ball &ball = Ball()) {
  int inside = 0;
  for (int sy = 0; sy < ball.samples; ++sy) {
    for (int sx = 0; sx < ball.samples; ++sx) {
      const double dx = x + (sx + 0.5) / ball.samples - ball.cx, dy = y + (sy + 0.5) / ball.samples - ball.cy;
      inside += dx * dx + dy * dy <= ball.r2 ? 1 : 0;
    }
  }
  return static_cast<double>(inside) / (ball.samples * ball.samples);
}

// Every sheet cell a region reads, in the playfield image.
template <typename F>
void each_region_cell(F paint) {
  for (int r = kHBlocksRegion; r < kRegionCount; ++r) {
    for (int cell = kRegions[r].first_cell; cell <= kRegions[r].last_cell; ++cell) {
      paint(r, cell, kSheetCells[cell].column * 12, kSheetCells[cell].row * 12);
    }
  }
}

// A ball in every cell, shaded or flat, its edge blended with the key as a
// painting program's anti-aliasing does.
Image painted_balls(bool shaded_balls = true, const Ball &ball = Ball()) {
  Image pf(192, 120, kKey);
  each_region_cell([&](int r, int cell, int cx, int cy) {
    const Rgb base{static_cast<uint8_t>(40 + 13 * cell % 180), static_cast<uint8_t>(200 - 20 * r),
                   static_cast<uint8_t>(30 + 7 * cell % 120)};
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 12; ++x) {
        const double cover = ball_cover(x, y, ball);
        if (cover == 0) continue;
        const Rgb shaded = shaded_balls ? blend(base, Rgb{255, 255, 255}, (11 - y) / 24.0) : base;
        pf.at(cx + x, cy + y) = blend(kKey, shaded, cover);
      }
    }
  });
  return pf;
}

// The same balls drawn with alpha instead: the colour is the ball's, the
// cover is the alpha; outside, alpha 0 over noise (colours a careless
// export leaves behind).
Image soft_alpha_balls() {
  Image pf(192, 120, Rgb{});
  pf.alpha.assign(pf.pixels.size(), 0);
  uint32_t noise = 99;
  for (Rgb &c : pf.pixels) {
    noise = noise * 1103515245u + 12345u;
    c = Rgb{static_cast<uint8_t>(noise >> 8), static_cast<uint8_t>(noise >> 16), static_cast<uint8_t>(noise >> 24)};
  }
  each_region_cell([&](int r, int cell, int cx, int cy) {
    const Rgb base{static_cast<uint8_t>(250 - 11 * cell % 200), static_cast<uint8_t>(60 + 25 * r),
                   static_cast<uint8_t>(90 + 3 * cell)};
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 12; ++x) {
        const double cover = ball_cover(x, y);
        if (cover == 0) continue;
        const size_t i = static_cast<size_t>(cy + y) * 192 + static_cast<size_t>(cx + x);
        pf.pixels[i] = blend(base, Rgb{0, 0, 0}, y / 30.0);
        pf.alpha[i] = channel(255 * cover);
      }
    }
  });
  return pf;
}

// A photograph stands in as smooth light with grain.
Image photo(int w, int h, uint32_t seed) {
  Image image(w, h);
  uint32_t s = seed;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      s = s * 1103515245u + 12345u;
      const int grain = static_cast<int>((s >> 16) % 21) - 10;
      image.at(x, y) = Rgb{channel(60 + 150.0 * x / w + grain), channel(90 + 100.0 * y / h + grain),
                           channel(200 - 120.0 * (x + y) / (w + h) + grain)};
    }
  }
  return image;
}

// Pixel art: each cell a crisp sprite of three colours with an outline.
Image pixel_art() {
  Image pf(192, 120, kKey);
  each_region_cell([&](int r, int, int cx, int cy) {
    const Rgb fill{static_cast<uint8_t>(30 * r), 160, static_cast<uint8_t>(200 - 25 * r)};
    pf.fill_rect(cx + 2, cy + 2, 8, 8, Rgb{20, 20, 20});
    pf.fill_rect(cx + 3, cy + 3, 6, 6, fill);
    pf.fill_rect(cx + 4, cy + 4, 2, 2, Rgb{250, 250, 250});
  });
  return pf;
}

struct FitCase {
  const char *name;
  std::function<Image()> background;
  std::function<Image()> playfield;
  PngKind playfield_kind;
};

// Runs dravik-fit in `dir`, then dravik and dravik-check on what it wrote.
void expect_fit_passes_check(const TempDir &dir) {
  const RunResult fit = run_program({program_path("dravik-fit"), "skin.ini", "out"}, dir.path());
  ASSERT_EQ(fit.status, 0) << fit.out << fit.err;
  const std::string out = dir.file("out");
  const RunResult compiled = run_program({program_path("dravik"), "skin.ini", "x.Quilx"}, out);
  EXPECT_EQ(compiled.status, 0);
  EXPECT_EQ(compiled.out, "") << compiled.out;
  const RunResult checked = run_program({program_path("dravik-check"), "--all", "skin.ini"}, out);
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_EQ(checked.out.find(": warning:"), std::string::npos) << checked.out << "--- fit:\n" << fit.out;
  EXPECT_EQ(checked.out.find(": error:"), std::string::npos) << checked.out;
}

class FitPassesCheck : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitPassesCheck, WithoutAWarning) {
  const FitCase &c = GetParam();
  TempDir dir;
  write_png(dir.file("bg.png"), c.background());
  write_png(dir.file("pf.png"), c.playfield(), c.playfield_kind);
  write_file(dir.file("skin.ini"), "BG=bg.png\nPF=pf.png\n");
  expect_fit_passes_check(dir);
}

const FitCase kFitCases[] = {
    {"PaintedBallsOnTheKey", [] { return Image(240, 160, Rgb{20, 30, 60}); }, [] { return painted_balls(); },
     PngKind::kRgb},
    // Flat balls of radius 5 in the middle of their cells, from 4x4 samples:
    // the fitter and the checker once judged their edges by two rules, and
    // the fitted skin got twelve fringe warnings.
    {"FlatBallsOnTheKey", [] { return Image(240, 160, Rgb{20, 30, 60}); },
     [] { return painted_balls(false, Ball{4, 6, 6, 25}); }, PngKind::kRgb},
    {"SoftAlphaBalls", [] { return Image(240, 160, Rgb{20, 30, 60}); }, soft_alpha_balls, PngKind::kRgba},
    {"Photograph", [] { return photo(240, 160, 5); },
     [] {
       Image pf = photo(192, 120, 8);
       pf.fill_rect(0, 0, 12, 12, kKey);
       return pf;
     },
     PngKind::kRgb},
    {"PixelArt", [] { return Image(240, 160, Rgb{20, 30, 60}); }, pixel_art, PngKind::kRgb},
};

INSTANTIATE_TEST_SUITE_P(Art, FitPassesCheck, ::testing::ValuesIn(kFitCases),
                         [](const ::testing::TestParamInfo<FitCase> &p) { return std::string(p.param.name); });

// Before the fit, the painted balls are what the checker warns about: their
// edges are fringes in every region.
TEST(FitPassesCheck, ThePaintedBallsHaveFringesBeforeTheFit) {
  TempDir dir;
  write_png(dir.file("bg.png"), Image(240, 160, Rgb{20, 30, 60}));
  write_png(dir.file("pf.png"), painted_balls());
  write_file(dir.file("skin.ini"), "BG=bg.png\nPF=pf.png\n");
  const RunResult checked = run_program({program_path("dravik-check"), "--all", "skin.ini"}, dir.path());
  for (int r = kHBlocksRegion; r < kRegionCount; ++r) {
    EXPECT_NE(checked.out.find(std::string(": warning: ") + kRegions[r].name + ": #"), std::string::npos)
        << kRegions[r].name << "\n" << checked.out;
  }
}

// --- the alpha rule ---

// The pixel art with its key drawn as fully transparent pixels that hide
// other colours, over an opaque key at (0,0).
TEST(AlphaRule, SpritesOnTransparentPixelsCompileAsTheSameArtPaintedWithTheKey) {
  TempDir dir;
  const Image painted = pixel_art();
  Image holed = painted;
  holed.alpha.assign(holed.pixels.size(), 255);
  for (size_t i = 1; i < holed.pixels.size(); ++i) {  // pixel (0,0) stays the opaque key
    if (holed.pixels[i] != kKey) continue;
    holed.alpha[i] = 0;
    holed.pixels[i] = Rgb{static_cast<uint8_t>(i), 0, static_cast<uint8_t>(i >> 8)};
  }
  write_png(dir.file("bg.png"), Image(240, 160, Rgb{20, 30, 60}));
  write_png(dir.file("painted.png"), painted);
  write_png(dir.file("holed.png"), holed, PngKind::kRgba);
  write_file(dir.file("painted.ini"), "BG=bg.png\nPF=painted.png\n");
  write_file(dir.file("holed.ini"), "BG=bg.png\nPF=holed.png\n");
  ASSERT_EQ(run_program({program_path("dravik"), "painted.ini", "painted.Quilx"}, dir.path()).status, 0);
  ASSERT_EQ(run_program({program_path("dravik"), "holed.ini", "holed.Quilx"}, dir.path()).status, 0);
  const std::string a = read_file(dir.file("painted.Quilx")), b = read_file(dir.file("holed.Quilx"));
  ASSERT_EQ(a.size(), 22952u);
  EXPECT_TRUE(a == b) << "transparent pixels over an opaque key compiled differently from the key";
  const RunResult checked = run_program({program_path("dravik-check"), "holed.ini"}, dir.path());
  EXPECT_EQ(checked.status, 0);
  EXPECT_EQ(checked.out.find(": warning:"), std::string::npos) << checked.out;
}

// Soft alpha through dravik-fit: whatever the threshold, nothing below a
// quarter alpha is opaque and nothing above three quarters transparent;
// the threshold itself splits the pixels exactly.
class AlphaThreshold : public ::testing::TestWithParam<int> {};

TEST_P(AlphaThreshold, DecidesEveryPartlyTransparentPixel) {
  const int threshold = GetParam();
  TempDir dir;
  const Image source = soft_alpha_balls();
  write_png(dir.file("bg.png"), Image(240, 160, Rgb{20, 30, 60}));
  write_png(dir.file("pf.png"), source, PngKind::kRgba);
  write_file(dir.file("skin.ini"), "BG=bg.png\nPF=pf.png\n");
  std::vector<std::string> args{program_path("dravik-fit")};
  if (threshold >= 0) args.push_back("--alpha-threshold=" + std::to_string(threshold));
  args.push_back("skin.ini");
  args.push_back("out");
  const RunResult fit = run_program(args, dir.path());
  ASSERT_EQ(fit.status, 0) << fit.out << fit.err;
  const Image out = read_png(dir.file("out/playfield.png"));
  const Rgb transparent = out.at(0, 0);
  const int split = threshold >= 0 ? threshold : 128;
  int low = 0, high = 0;
  each_region_cell([&](int, int, int cx, int cy) {
    for (int y = 0; y < 12; ++y) {
      for (int x = 0; x < 12; ++x) {
        const size_t i = static_cast<size_t>(cy + y) * 192 + static_cast<size_t>(cx + x);
        const int alpha = source.alpha[i];
        const bool clear = out.pixels[i] == transparent;
        if (alpha < 64) {
          EXPECT_TRUE(clear) << "alpha " << alpha << " at " << cx + x << "," << cy + y;
        }
        if (alpha > 192) {
          EXPECT_FALSE(clear) << "alpha " << alpha << " at " << cx + x << "," << cy + y;
        }
        if (alpha > 0 && alpha < split) {
          EXPECT_TRUE(clear) << "alpha " << alpha;
          ++low;
        }
        if (alpha >= split && alpha < 255) ++high;
      }
    }
  });
  EXPECT_GT(low, 0);
  EXPECT_GT(high, 0);
  // The fitted skin compiles and passes the checker.
  const RunResult checked = run_program({program_path("dravik-check"), "skin.ini"}, dir.file("out"));
  EXPECT_EQ(checked.status, 0) << checked.out;
  EXPECT_EQ(checked.out.find(": warning:"), std::string::npos) << checked.out;
}

INSTANTIATE_TEST_SUITE_P(Thresholds, AlphaThreshold, ::testing::Values(-1, 64, 192),
                         [](const ::testing::TestParamInfo<int> &p) {
                           return p.param < 0 ? std::string("Default") : "At" + std::to_string(p.param);
                         });

TEST(AlphaThreshold, AWrongValueIsRefused) {
  TempDir dir;
  for (const char *value : {"256", "-1", "half", ""}) {
    const RunResult r = run_program({program_path("dravik-fit"), std::string("--alpha-threshold=") + value, "a.ini", "out"},
                                    dir.path());
    EXPECT_EQ(r.status, 2) << value;  // a wrong use, as for every option
    EXPECT_NE((r.out + r.err).find("--alpha-threshold takes a whole number from 0 to 255"), std::string::npos) << value;
  }
}

// --- the checker's summary ---

// Every region over its limit, and every sprite region with fringes.
void write_everything_fails(const TempDir &dir) {
  write_png(dir.file("bg.png"), photo(240, 160, 3));
  Image pf = painted_balls();
  // Grain in every ball puts each region past its limit.
  uint32_t s = 7;
  each_region_cell([&](int, int, int cx, int cy) {
    for (int y = 4; y < 8; ++y) {
      for (int x = 4; x < 8; ++x) {
        s = s * 1103515245u + 12345u;
        pf.at(cx + x, cy + y) = Rgb{static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s >> 16), 90};
      }
    }
  });
  write_png(dir.file("pf.png"), pf);
  write_file(dir.file("all.ini"), "BG=bg.png\nPF=pf.png\nMusic=all\n");
}

TEST(CheckSummary, EveryRegionFailingFitsAScreenAndNamesTheFitCommand) {
  TempDir dir;
  write_everything_fails(dir);
  const RunResult summary = run_program({program_path("dravik-check"), "all.ini"}, dir.path());
  EXPECT_EQ(summary.status, 1);
  const std::vector<std::string> lines = lines_of(summary.out);
  EXPECT_LE(lines.size(), 40u) << summary.out;
  for (const SkinRegion &region : kRegions) {
    int about = 0;
    for (const std::string &line : lines) about += line.find(std::string(": ") + region.name + ": ") != std::string::npos;
    EXPECT_GE(about, 1) << region.name << "\n" << summary.out;
    EXPECT_LE(about, 2) << region.name << "\n" << summary.out;
  }
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2],
            "all.ini: note: dravik-fit reduces every region to its limit, in the colours the console shows: "
            "dravik-fit all.ini all-fitted && cd all-fitted && dravik all.ini all.Quilx");
  // --all tells each sprite region's fringes on lines of their own.
  const RunResult all = run_program({program_path("dravik-check"), "--all", "all.ini"}, dir.path());
  for (int r = kHBlocksRegion; r < kRegionCount; ++r) {
    EXPECT_NE(all.out.find(std::string(": warning: ") + kRegions[r].name + ": #"), std::string::npos) << kRegions[r].name;
  }
  EXPECT_GT(lines_of(all.out).size(), lines.size());
  // And the command it names does make the skin pass.
  const RunResult fit = run_program({program_path("dravik-fit"), "all.ini", "all-fitted"}, dir.path());
  ASSERT_EQ(fit.status, 0) << fit.out;
  const RunResult again = run_program({program_path("dravik-check"), "all.ini"}, dir.file("all-fitted"));
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(again.out.find(": warning:"), std::string::npos) << again.out;
}

TEST(CheckSummary, ABackgroundOfAnotherSizeNamesTheFitCommand) {
  TempDir dir;
  write_png(dir.file("bg.png"), Image(320, 200, Rgb{20, 30, 60}));
  write_png(dir.file("pf.png"), pixel_art());
  write_file(dir.file("my skin.ini"), "BG=bg.png\nPF=pf.png\n");
  const RunResult r = run_program({program_path("dravik-check"), "my skin.ini"}, dir.path());
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> lines = lines_of(r.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2],
            "my skin.ini: note: dravik-fit scales the background to its size, in the colours the console shows: "
            "dravik-fit 'my skin.ini' 'my skin-fitted' && cd 'my skin-fitted' && dravik 'my skin.ini' 'my skin.Quilx'");
}

TEST(CheckSummary, JsonSpellsColorsOneWayAndValidates) {
  TempDir dir;
  write_everything_fails(dir);
  for (const char *mode : {"--format=json", "--all"}) {
    std::vector<std::string> args{program_path("dravik-check"), "--format=json"};
    if (std::string(mode) == "--all") args.push_back("--all");
    args.push_back("all.ini");
    const RunResult json = run_program(args, dir.path());
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out.find("colour\""), std::string::npos);
    const nlohmann::json doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["version"], 2);
    for (const auto &f : doc["findings"]) {
      EXPECT_EQ(f["kind"].get<std::string>().find("colour"), std::string::npos) << f["kind"];
      for (const auto &count : f["counts"].items()) EXPECT_EQ(count.key().find("colour"), std::string::npos);
    }
    write_file(dir.file("findings.json"), json.out);
    const RunResult v = validate_findings_json(dir.file("findings.json"));
    EXPECT_EQ(v.status, 0) << v.out << v.err;
  }
}

// The wording of counts and of the transparent colour, by the lines that
// must appear exactly.
struct WordingCase {
  const char *name;
  std::function<Image()> playfield;
  PngKind kind;
  std::string line;  // a whole line of the default output, or its start
  bool whole;
};

class CheckWording : public ::testing::TestWithParam<WordingCase> {};

TEST_P(CheckWording, ReadsRight) {
  const WordingCase &c = GetParam();
  TempDir dir;
  write_png(dir.file("bg.png"), Image(240, 160, Rgb{20, 30, 60}));
  write_png(dir.file("pf.png"), c.playfield(), c.kind);
  write_file(dir.file("skin.ini"), "BG=bg.png\nPF=pf.png\n");
  const RunResult r = run_program({program_path("dravik-check"), "skin.ini"}, dir.path());
  bool found = false;
  for (const std::string &line : lines_of(r.out)) found |= c.whole ? line == c.line : line.rfind(c.line, 0) == 0;
  EXPECT_TRUE(found) << c.line << "\n--- got:\n" << r.out;
}

// The Bomb's cell (0,9) in one opaque colour; with `swept`, the swept
// block's cell (11,8) too.
Image filled_cells(bool transparent_key, bool swept) {
  Image pf(192, 120, kKey);
  if (transparent_key) pf.alpha.assign(pf.pixels.size(), 0);
  auto fill = [&](int x0, int y0) {
    for (int y = y0; y < y0 + 12; ++y) {
      for (int x = x0; x < x0 + 12; ++x) {
        pf.at(x, y) = Rgb{40, 160, 90};
        if (transparent_key) pf.alpha[static_cast<size_t>(y) * 192 + static_cast<size_t>(x)] = 255;
      }
    }
  };
  fill(0, 108);
  if (swept) fill(132, 96);
  return pf;
}

const WordingCase kWordingCases[] = {
    {"TransparentPixelAtTheOrigin", [] { return filled_cells(true, false); }, PngKind::kRgba,
     "pf.png:0,108: note: Bomb: the transparent colour (pixel 0,0, fully transparent) never appears in the region's "
     "cells (the first is cell (0,9), Bomb), but still takes palette entry 0: 15 entries are left for the region's "
     "own colours",
     true},
    {"OneNoteForSeveralRegions", [] { return filled_cells(false, true); }, PngKind::kRgb,
     "pf.png:0,108: note: Bomb and swept block: the transparent colour #FF00FF (pixel 0,0) never appears in their "
     "cells (the first is cell (0,9), Bomb), but still takes palette entry 0 of each: 15 entries are left for each "
     "region's own colours",
     true},
    {"ARegionOfTheTransparentColourAlone", [] { return Image(192, 120, kKey); }, PngKind::kRgb,
     "pf.png: note: sweeper: 1 of 16 colours: the transparent colour alone (15 more fit)", true},
    {"OneColourTooMany",
     [] {
       // Sixteen colours of its own in the H blocks: one too many.
       Image pf(192, 120, kKey);
       for (int k = 0; k < 16; ++k) {
         pf.at(kSheetCells[k].column * 12 + 5, kSheetCells[k].row * 12 + 5) = Rgb{static_cast<uint8_t>(16 * k), 100, 50};
       }
       return pf;
     },
     // Every colour has one pixel, so the last met, H block 15's at 41,101,
     // is the one to let go.
     PngKind::kRgb,
     "pf.png:41,101: error: H blocks: 1 colour too many; the least used: #F06432 (cell (3,8), H block 15, 1 pixel; "
     "nearest kept: ",
     false},
};

INSTANTIATE_TEST_SUITE_P(Lines, CheckWording, ::testing::ValuesIn(kWordingCases),
                         [](const ::testing::TestParamInfo<WordingCase> &p) { return std::string(p.param.name); });

}  // namespace
