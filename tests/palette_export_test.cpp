// The regions' palettes that dravik-unpack writes beside its images and
// dravik-preview --palettes writes from any skin file: each colour
// converts to its entry of the skin file (decoded independently of the
// compiler), every pixel of the unpacked images is painted with its entry's
// colour, and both programs write the same files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/skin_regions.h"
#include "imageio/image_intake.h"
#include "support/skin_fixture.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

const char *const kStems[8] = {"outer-background", "inner-background", "h-blocks", "r-blocks",
                               "bomb",             "swept-block",      "sweeper",  "digits"};
// Sheet cells of the six sprite palettes (2-7).
const struct {
  int first, last;
} kCellRanges[8] = {{-1, -1}, {-1, -1}, {0, 15}, {16, 31}, {32, 32}, {33, 33}, {34, 35}, {38, 47}};

// The colours of a GIMP palette as an editor reads them: the lines after
// the "#" that ends the header, three numbers each.
std::vector<Rgb> gpl_colors(const std::string &text) {
  std::istringstream in(text);
  std::string line;
  std::vector<Rgb> colors;
  bool header = true;
  while (std::getline(in, line)) {
    if (header) {
      header = line != "#";
      continue;
    }
    std::istringstream words(line);
    int r = -1, g = -1, b = -1;
    words >> r >> g >> b;
    EXPECT_TRUE(r >= 0 && r < 256 && g >= 0 && g < 256 && b >= 0 && b < 256) << line;
    colors.push_back(Rgb{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
  }
  return colors;
}

std::vector<Rgb> hex_colors(const std::string &text) {
  std::istringstream in(text);
  std::string line;
  std::vector<Rgb> colors;
  while (std::getline(in, line)) {
    EXPECT_EQ(line.size(), 6u) << line;
    const unsigned long v = std::stoul(line, nullptr, 16);
    colors.push_back(Rgb{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
  }
  return colors;
}

Rgb pixel(const PixelImage &image, int x, int y) {
  const uint32_t c = image.at(x, y);
  return Rgb{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
}

PixelImage load(const std::string &path) {
  PixelImage image;
  ImageIntake intake;
  EXPECT_EQ(load_checked_image(path.c_str(), image, &intake), 0) << path << ": " << intake.reason;
  return image;
}

bool inner_area(int x, int y) { return x >= 32 && x < 224 && y >= 32 && y < 152; }

// Unpacks `skin_bytes` and holds every palette file against the file and
// the images.
void expect_exact_palettes(const std::string &skin_bytes, const std::string &what) {
  TempDir dir;
  write_file(dir.file("in.Quilx"), skin_bytes);
  DecodedSkin skin;
  ASSERT_TRUE(decode_skin(skin_bytes, skin)) << what;
  const RunResult unpack = run_program({program_path("dravik-unpack"), "in.Quilx", "out"}, dir.path());
  ASSERT_EQ(unpack.status, 0) << what << ": " << unpack.out;
  const PixelImage background = load(dir.file("out/background.png"));
  const PixelImage inner = load(dir.file("out/inner.png"));
  const PixelImage playfield = load(dir.file("out/playfield.png"));
  ASSERT_FALSE(background.empty() || inner.empty() || playfield.empty());

  for (int r = 0; r < 8; ++r) {
    const std::string stem = std::string("out/") + kStems[r];
    const std::string gpl = read_file(dir.file(stem + ".gpl"));
    EXPECT_EQ(gpl.rfind(std::string("GIMP Palette\nName: in ") + kRegions[r].name + "\n", 0), 0u) << what << stem;
    const std::vector<Rgb> colors = gpl_colors(gpl);
    EXPECT_EQ(hex_colors(read_file(dir.file(stem + ".hex"))), colors) << what << " " << stem;

    // The highest entry any pixel of the region uses, from the file.
    int highest = 0;
    if (r < 2) {
      for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 240; ++x) {
          if (inner_area(x, y) == (r == 1)) highest = std::max(highest, int{skin.background[y][x]});
        }
      }
    } else {
      for (int c = kCellRanges[r].first; c <= kCellRanges[r].last; ++c) {
        for (int y = 0; y < 12; ++y) {
          for (int x = 0; x < 12; ++x) highest = std::max(highest, int{skin.cells[c][y][x]});
        }
      }
    }
    ASSERT_EQ(colors.size(), static_cast<size_t>(highest + 1)) << what << " " << stem;
    for (size_t k = 0; k < colors.size(); ++k) {
      EXPECT_EQ(expected_bgr555(colors[k]), skin.palettes[r][k]) << what << " " << stem << " entry " << k;
    }

    // Painting with the palette is painting with the images' own colours.
    int checked = 0;
    if (r < 2) {
      for (int y = 0; y < 160; ++y) {
        for (int x = 0; x < 240; ++x) {
          if (inner_area(x, y) != (r == 1)) continue;
          const Rgb drawn = r == 1 ? pixel(inner, x - 32, y - 32) : pixel(background, x, y);
          ASSERT_EQ(drawn, colors[skin.background[y][x]]) << what << " " << stem << " at " << x << "," << y;
          ++checked;
        }
      }
    } else {
      for (int c = kCellRanges[r].first; c <= kCellRanges[r].last; ++c) {
        const CellSource source = kExpectedCellSources[c];
        for (int y = 0; y < 12; ++y) {
          for (int x = 0; x < 12; ++x) {
            const Rgb drawn = pixel(playfield, source.column * 12 + x, source.row * 12 + y);
            ASSERT_EQ(drawn, colors[skin.cells[c][y][x]]) << what << " " << stem << " cell " << c;
            ++checked;
          }
        }
      }
    }
    EXPECT_GT(checked, 0);
  }

  // dravik-preview writes the same files from the skin file alone, into a
  // folder it makes, with or without the picture.
  for (const bool picture : {false, true}) {
    std::vector<std::string> args = {program_path("dravik-preview"), "--palettes", "pals", "in.Quilx"};
    if (picture) args.push_back("in.png");
    const RunResult preview = run_program(args, dir.path());
    ASSERT_EQ(preview.status, 0) << what << ": " << preview.out;
    EXPECT_EQ(preview.out, "");
    EXPECT_EQ(file_exists(dir.file("in.png")), picture);
    for (const char *stem : kStems) {
      for (const char *extension : {".gpl", ".hex"}) {
        const std::string name = std::string(stem) + extension;
        EXPECT_EQ(read_file(dir.file("pals/" + name)), read_file(dir.file("out/" + name))) << what << " " << name;
      }
    }
    EXPECT_EQ(list_dir(dir.file("pals")).size(), 16u);
  }
}

TEST(PaletteExport, ExampleSkin) {
  TempDir dir;
  const RunResult r = run_program({program_path("dravik"), "kitten.ini", dir.file("kitten.Quilx")},
                                  source_path("examples/kitten"));
  ASSERT_EQ(r.status, 0) << r.out;
  expect_exact_palettes(read_file(dir.file("kitten.Quilx")), "example");
}

// Both backgrounds full and sharing a colour, two entries of one region
// that show as one colour, and a region of one colour.
TEST(PaletteExport, SharedBackdropAndEntriesThatShowAlike) {
  TempDir dir;
  SkinFixture fixture;
  for (int i = 0; i < 16; ++i) {
    fixture.background.fill_rect(i * 15, 0, 15, 160, Rgb{static_cast<uint8_t>(i * 16), 7, 7});
    const uint8_t other = i == 0 ? 7 : 9;  // the first stripe is the frame's first colour
    fixture.inner.fill_rect(i * 12, 0, 12, 120, Rgb{static_cast<uint8_t>(i * 16), other, other});
  }
  // 200 and 201 both show as the same 5-bit red.
  fill_cell(fixture.playfield, 6, 4, Rgb{200, 0, 0});
  fill_cell(fixture.playfield, 4, 3, Rgb{201, 0, 0});
  fill_cell(fixture.playfield, 0, 9, Rgb{1, 2, 3});
  DecodedSkin skin;
  const RunResult r = compile_fixture(dir, fixture, &skin);
  ASSERT_EQ(r.status, 0) << r.out;
  expect_exact_palettes(read_file(dir.file("out.Quilx")), "shared backdrop");
}

TEST(PaletteExport, PreviewRefusesWhatIsNoFolder) {
  TempDir dir;
  write_file(dir.file("k.Quilx"), std::string(22952, '\0'));
  write_file(dir.file("file"), "x");
  const struct {
    std::vector<std::string> args;
    int status;
    const char *message;
  } cases[] = {
      {{"--palettes"}, 2, "dravik-preview: --palettes needs a value (DIR); see dravik-preview --help\n"},
      {{"--palettes=", "k.Quilx"}, 2, "dravik-preview: --palettes needs a folder; see dravik-preview --help\n"},
      {{"--palettes", "file", "k.Quilx"}, 1, "file exists and is not a folder; name a folder\n"},
      {{"--palettes", "no/such/dir", "k.Quilx"}, 1,
       "Could not create the folder no/such/dir: No such file or directory\n"},
      {{"k.Quilx"}, 2,
       "dravik-preview: wrong number of arguments, expected SKIN.Quilx PICTURE.png; see dravik-preview --help\n"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> argv = {program_path("dravik-preview")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const RunResult result = run_program(argv, dir.path());
    EXPECT_EQ(result.status, c.status) << c.message;
    EXPECT_EQ(result.out, c.message);
  }
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"file", "k.Quilx"}));
}

TEST(RegionNames, FileStemsAndTheNamesPeopleWrite) {
  for (int r = 0; r < kRegionCount; ++r) {
    char stem[32];
    EXPECT_STREQ(region_file_stem(r, stem, sizeof stem), kStems[r]);
  }
  const struct {
    const char *text;
    int region;
  } cases[] = {{"outer background", kOuterRegion}, {"Outer-Background", kOuterRegion}, {"H blocks", kHBlocksRegion},
               {"h_blocks", kHBlocksRegion},       {"r-blocks", kRBlocksRegion},      {"BOMB", kBombRegion},
               {"swept block", kSweptRegion},      {"digits", kDigitsRegion},         {"digit", -1},
               {"H blocks ", -1},                  {"", -1},                          {"inner", -1}};
  for (const auto &c : cases) EXPECT_EQ(region_named(c.text), c.region) << c.text;
}

}  // namespace
