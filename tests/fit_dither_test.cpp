// dravik-fit's dithers, run as a program on small fixtures whose entries
// are imposed (--palette), the output read back as the console shows it
// with the test support's own curve: an area drawn in one colour and its
// edges get no dots, a colour a quarter of the way to a far entry gets no
// lone specks, a smooth gradient between two entries is dithered and seen
// nearer to the source than without dither, and error diffusion walks its
// rows serpentine.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using namespace testing_support;

const Rgb kMagenta{255, 0, 255};
// The two entries every fixture imposes: greys the console shows at levels
// 17 and 19 (of 31), near enough for either dither to mix them; level 18
// lies between them.
const Rgb kDark{110, 110, 110}, kLight{130, 130, 130};

std::string hex_line(Rgb c) {
  char line[8];
  std::snprintf(line, sizeof line, "%02x%02x%02x\n", c.r, c.g, c.b);
  return line;
}

// CIE L* of a grey as the console shows it (its red channel), from the sRGB
// curve and the CIE formula.
double shown_lightness(Rgb c) {
  const double v = widen_bgr555(expected_bgr555(c)).r / 255.0;
  const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  return linear > 216.0 / 24389 ? 116 * std::cbrt(linear) - 16 : linear * 24389.0 / 27;
}

struct Fixture {
  Image bg{240, 160, kDark}, inner{192, 120, kDark}, pf{192, 120, kMagenta};
};

// Writes the fixture and fits it with `dither`, `entries` (the two greys
// unless named) imposed on the inner background and the Bomb; returns the
// fitted images.
void fit_fixture(const Fixture &f, const char *dither, Image &inner, Image &pf,
                 const std::vector<Rgb> &entries = {kDark, kLight}) {
  TempDir dir;
  write_png(dir.file("bg.png"), f.bg);
  write_png(dir.file("inner.png"), f.inner);
  write_png(dir.file("pf.png"), f.pf);
  write_file(dir.file("skin.ini"), "[Skin] BG=bg.png\nInnerBG=inner.png\nPF=pf.png\n");
  std::string hex;
  for (const Rgb &c : entries) hex += hex_line(c);
  write_file(dir.file("greys.hex"), hex);
  const RunResult r = run_program({program_path("dravik-fit"), "--dither", dither, "--palette",
                                   "inner-background=greys.hex", "--palette", "bomb=greys.hex", "skin.ini", "out"},
                                  dir.path());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const RunResult compiled = run_program({program_path("dravik"), "skin.ini", "x.Quilx"}, dir.file("out"));
  ASSERT_EQ(compiled.status, 0) << compiled.out;
  inner = read_png(dir.file("out/inner.png"));
  pf = read_png(dir.file("out/playfield.png"));
}

// The inner background: on the left an area of one grey (level 18) with
// black above and beside it, on the right a gradient from the dark entry's
// colour to the light one's, drawn in 21 greys.
constexpr int kSplit = 96, kBand = 40, kFlatWidth = 90;
const Rgb kFlatGrey{120, 120, 120};

Fixture flat_and_gradient() {
  Fixture f;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 192; ++x) {
      if (x < kSplit) {
        f.inner.at(x, y) = y < kBand || x >= kFlatWidth ? Rgb{0, 0, 0} : kFlatGrey;
      } else {
        const auto v = static_cast<uint8_t>(kDark.r + (x - kSplit) * (kLight.r - kDark.r) / (191 - kSplit));
        f.inner.at(x, y) = Rgb{v, v, v};
      }
    }
  }
  return f;
}

// The mean difference of L*, each picture blurred by a 3x3 box, over the
// gradient's pixels (its outermost columns and rows left out): the error as
// the eye sees it from a step away.
double seen_error(const Image &source, const Image &out) {
  double sum = 0;
  int n = 0;
  for (int y = 1; y < 119; ++y) {
    for (int x = kSplit + 1; x < 191; ++x) {
      double a = 0, b = 0;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          a += shown_lightness(source.at(x + dx, y + dy));
          b += shown_lightness(out.at(x + dx, y + dy));
        }
      }
      sum += std::fabs(a - b) / 9;
      ++n;
    }
  }
  return sum / n;
}

class FitDitherStops : public ::testing::TestWithParam<const char *> {};

TEST_P(FitDitherStops, AnAreaOfOneColourAndItsEdgesGetNoDots) {
  const Fixture f = flat_and_gradient();
  Image inner, pf;
  fit_fixture(f, GetParam(), inner, pf);
  // The flat grey lies between the entries; every pixel of it, those beside
  // the black too, shows as one colour, and the black as the dark entry.
  const uint16_t flat = expected_bgr555(inner.at(0, 119));
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < kSplit; ++x) {
      const uint16_t want = y < kBand || x >= kFlatWidth ? expected_bgr555(kDark) : flat;
      ASSERT_EQ(expected_bgr555(inner.at(x, y)), want) << GetParam() << " at " << x << "," << y;
    }
  }
}

TEST_P(FitDitherStops, ASmoothGradientBetweenTwoEntriesIsDitheredAndSeenNearer) {
  const Fixture f = flat_and_gradient();
  Image plain, dithered, pf;
  fit_fixture(f, "none", plain, pf);
  fit_fixture(f, GetParam(), dithered, pf);
  // Without dither each column of the gradient is one entry; with it some
  // columns mix both.
  int mixed = 0;
  for (int x = kSplit; x < 192; ++x) {
    bool dark = false, light = false;
    for (int y = 0; y < 120; ++y) {
      const uint16_t shown = expected_bgr555(dithered.at(x, y));
      dark |= shown == expected_bgr555(kDark);
      light |= shown == expected_bgr555(kLight);
      ASSERT_EQ(expected_bgr555(plain.at(x, y)), expected_bgr555(plain.at(x, 0))) << "column " << x;
    }
    mixed += dark && light;
  }
  EXPECT_GE(mixed, 10) << GetParam();
  const double none = seen_error(f.inner, plain), with = seen_error(f.inner, dithered);
  EXPECT_LT(with, 0.85 * none) << GetParam() << ": " << with << " against " << none << " without dither";
}

// The inner background in 24 greys that the console shows alike (level 18),
// none beside one of its own colour, over a band of a lighter grey (level
// 21) with black between: the entries imposed are the dark grey (level
// 17), a quarter of the way to the lighter one, and the lighter one. Dots
// of the lighter grey would stand alone, one in four, standing out more
// than the error they correct: the area keeps the dark grey throughout.
TEST_P(FitDitherStops, AColourJustOffItsEntryGetsNoSpecks) {
  const Rgb lighter{146, 146, 146};
  auto grey = [](int k) { return Rgb{static_cast<uint8_t>(116 + k % 10), static_cast<uint8_t>(116 + k / 10), 120}; };
  for (int k = 0; k < 24; ++k) ASSERT_EQ(expected_bgr555(grey(k)), expected_bgr555(kFlatGrey));
  Fixture f;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 192; ++x) {
      f.inner.at(x, y) = y >= 112 ? lighter : y >= 108 ? Rgb{0, 0, 0} : grey((x + 5 * y) % 24);
    }
  }
  Image inner, pf;
  fit_fixture(f, GetParam(), inner, pf, {kDark, lighter});
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 192; ++x) {
      const uint16_t want = y >= 112 ? expected_bgr555(lighter) : expected_bgr555(kDark);
      ASSERT_EQ(expected_bgr555(inner.at(x, y)), want) << GetParam() << " at " << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, FitDitherStops, ::testing::Values("ordered", "diffusion"),
                         [](const ::testing::TestParamInfo<const char *> &p) { return std::string(p.param); });

// The Bomb cell (sheet column 0, row 9) holds two rows of one colour as the
// console shows it (level 18, between the entries), drawn in 24 greys that
// differ as drawn (so neither row is flat): the cell's rows 0 and 3, with
// the transparent colour between and below them, so that no error reaches
// row 3 from row 0 (rows 8 and 10, in the entries' colours, keep them
// entries).
// Walked left to right, both rows would come out alike; walked serpentine,
// row 3 (walked right to left) comes out as row 0's mirror image.
TEST(FitDiffusion, WalksItsRowsSerpentine) {
  Fixture f;
  const int x0 = 0, y0 = 108;
  for (int i = 0; i < 12; ++i) {
    f.pf.at(x0 + i, y0) = Rgb{static_cast<uint8_t>(116 + i % 10), static_cast<uint8_t>(116 + i / 10), 120};
    f.pf.at(x0 + i, y0 + 3) = Rgb{static_cast<uint8_t>(116 + i % 10), static_cast<uint8_t>(118 + i / 10), 121};
    f.pf.at(x0 + i, y0 + 8) = kDark;
    f.pf.at(x0 + i, y0 + 10) = kLight;
  }
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(expected_bgr555(f.pf.at(x0 + i, y0)), expected_bgr555(f.pf.at(x0, y0)));
    ASSERT_EQ(expected_bgr555(f.pf.at(x0 + i, y0 + 3)), expected_bgr555(f.pf.at(x0, y0)));
  }
  ASSERT_EQ(expected_bgr555(f.pf.at(x0, y0)), expected_bgr555(kFlatGrey));
  Image inner, pf;
  fit_fixture(f, "diffusion", inner, pf);
  std::vector<uint16_t> row0, row3;
  for (int i = 0; i < 12; ++i) {
    row0.push_back(expected_bgr555(pf.at(x0 + i, y0)));
    row3.push_back(expected_bgr555(pf.at(x0 + i, y0 + 3)));
  }
  const std::vector<uint16_t> mirrored(row0.rbegin(), row0.rend());
  // Row 0 mixes both entries and is no mirror of itself, so the order shows.
  int light = 0;
  for (uint16_t c : row0) {
    ASSERT_TRUE(c == expected_bgr555(kDark) || c == expected_bgr555(kLight));
    light += c == expected_bgr555(kLight);
  }
  EXPECT_GT(light, 0);
  EXPECT_LT(light, 12);
  ASSERT_NE(row0, mirrored);
  EXPECT_EQ(row3, mirrored);
}

}  // namespace
