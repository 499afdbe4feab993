// dravik-unpack, run for real: every skin that dravik writes unpacks into
// sources that dravik compiles back to the same bytes; any other 22952-byte
// file unpacks too, with one note for every field that comes back different,
// found here by decoding both files field by field.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "color/shown_color.h"
#include "compile/compile.h"
#include "core/report.h"
#include "description/settings.h"
#include "support/skin_fixture.h"
#include "support/test_support.h"
#include "worst_case_skin.h"

namespace {

using namespace testing_support;

// The offsets used further down add up to this size: palettes start at 0, the 48 cells of 72 bytes
// run from 19456 to 22912, the 24-byte music name follows, and the two reserved bytes at 22950 are
// the last.
constexpr int kFileSize = 22952;

struct RoundTrip {
  RunResult unpack;
  RunResult compile;    // dravik skin.ini again.Quilx in the unpacked folder
  std::string rebuilt;  // again.Quilx
};

// Writes `skin` as in.Quilx into `dir`, unpacks it into dir/out and compiles
// the sources there.
RoundTrip round_trip(const TempDir &dir, const std::string &skin) {
  // Both runs use relative names and a working folder, so the messages in trip.unpack.out hold no
  // temporary path and can be compared as fixed text.
  RoundTrip trip;
  write_file(dir.file("in.Quilx"), skin);
  trip.unpack = run_program({program_path("dravik-unpack"), "in.Quilx", "out"}, dir.path());
  // After a failed unpack, compile keeps its initial value and rebuilt stays empty, so callers
  // look at unpack.status before anything else.
  if (trip.unpack.status != 0) return trip;
  trip.compile = run_program({program_path("dravik"), "skin.ini", "again.Quilx"}, dir.file("out"));
  // A compile that fails may leave no file. Then rebuilt stays empty, which the callers catch by
  // its size or by decoding it.
  if (file_exists(dir.file("out/again.Quilx"))) trip.rebuilt = read_file(dir.file("out/again.Quilx"));
  return trip;
}

// Returns the bytes of the PNG file itself, so two previews are equal only when the files match
// byte for byte. Both paths are taken relative to `dir`, where the program runs. A failed run is
// recorded as a failure but does not stop the caller.
std::string preview(const TempDir &dir, const std::string &skin_path, const std::string &png) {
  const RunResult r = run_program({program_path("dravik-preview"), skin_path, png}, dir.path());
  EXPECT_EQ(r.status, 0) << r.out;
  return read_file(dir.file(png));
}

// A skin dravik wrote comes back whole, without a note, and draws the same.
void expect_exact_round_trip(const std::string &skin, const std::string &what, bool compare_previews) {
  TempDir dir;
  const RoundTrip trip = round_trip(dir, skin);
  // ASSERT leaves only this function, not the test that called it. A caller that loops over many
  // skins has to ask HasFailure() itself.
  ASSERT_EQ(trip.unpack.status, 0) << what << ": " << trip.unpack.out;
  EXPECT_EQ(trip.unpack.out, "") << what;
  ASSERT_EQ(trip.compile.status, 0) << what << ": " << trip.compile.out;
  ASSERT_EQ(trip.rebuilt.size(), static_cast<size_t>(kFileSize)) << what;
  // The comparison is done inside EXPECT_TRUE because EXPECT_EQ would print two binary strings of
  // 22952 bytes on a mismatch.
  EXPECT_TRUE(trip.rebuilt == skin) << what << ": the rebuilt file differs";
  if (compare_previews) {
    EXPECT_TRUE(preview(dir, "in.Quilx", "in.png") == preview(dir, "out/again.Quilx", "again.png"))
        << what << ": the previews differ";
  }
}

// How many compiles in memory took each way to the shared backdrop.
int g_backdrop_ways[4] = {};

// The observer for compile_in_memory. It counts into the global array and ignores its context
// pointer. The backdrop value is used directly as an index, so the values of that enum must stay
// within 0 to 3 or the array must grow with them.
void count_backdrop(void *, const CompileEvent &event) {
  if (event.kind == EventKind::kBackdrop) ++g_backdrop_ways[static_cast<int>(event.backdrop)];
}

// Compiles images and settings held in memory, as dravik compiles them.
std::string compile_in_memory(SkinBuild &build) {
  CompileOutcome outcome;
  build.run.observer = count_backdrop;
  const int compiled = compile_images(build, CompileOptions(), outcome);
  build.run.observer = nullptr;
  // This has to be EXPECT: ASSERT contains a plain return and does not compile in a function that
  // returns a string. After a failure the bytes are still returned, and the test is already marked
  // as failed.
  EXPECT_EQ(compiled, 0);
  // The length is passed explicitly because the image holds zero bytes, at which a string built
  // from the pointer alone would end.
  return std::string(reinterpret_cast<const char *>(build.image.bytes), kFileSize);
}

// ---- Fixtures, the example, the worst case ---------------------------------

TEST(UnpackRoundTrip, ExampleSkin) {
  TempDir dir;
  // The compile runs in the example's own folder, where kitten.ini is found by its bare name,
  // while the result goes to the temporary folder so that the source tree gains no file.
  const RunResult r = run_program({program_path("dravik"), "kitten.ini", dir.file("kitten.Quilx")},
                                  source_path("examples/kitten"));
  ASSERT_EQ(r.status, 0) << r.out;
  expect_exact_round_trip(read_file(dir.file("kitten.Quilx")), "example", true);
}

TEST(UnpackRoundTrip, WorstCaseSkin) {
  auto build = std::make_unique<SkinBuild>();
  const struct {
    // A pointer to member, so one loop can fill three different images of the same build;
    // `(*build).*p.image` below picks the one for the row.
    PixelImage SkinBuild::*image;
    worst_case::Picture picture;
    int width, height;
  } pictures[] = {{&SkinBuild::background, worst_case::Picture::kBackground, 240, 160},
                  {&SkinBuild::inner_background, worst_case::Picture::kInner, 192, 120},
                  {&SkinBuild::playfield, worst_case::Picture::kPlayfield, 192, 120}};
  for (const auto &p : pictures) {
    PixelImage &image = (*build).*p.image;
    // The image must have its size before the loops below write pixels through at().
    ASSERT_EQ(create_image(image, p.width, p.height), 0);
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        const worst_case::Rgb c = worst_case::pixel_color(p.picture, x, y);
        image.at(x, y) = make_rgb(c.r, c.g, c.b);
      }
    }
  }
  expect_exact_round_trip(compile_in_memory(*build), "worst case", true);
}

// Hand-built fixtures for the backdrop ways and the colour corners.
struct FixtureCase {
  // The name also becomes the last part of the gtest test name, so it must be unique in the table
  // and hold only letters, digits and underscores.
  const char *name;
  // A plain function pointer: the lambdas in the table convert to it only as long as they capture
  // nothing.
  void (*draw)(SkinFixture &);
};

// Each row starts from a default SkinFixture and states only what it changes, so "plain" tests the
// defaults as they are.
const FixtureCase kFixtureCases[] = {
    {"plain", [](SkinFixture &) {}},
    {"same_backdrop_colour", [](SkinFixture &f) { f.inner = Image(192, 120, Rgb{10, 20, 30}); }},
    {"no_inner_key", [](SkinFixture &f) { f.name_inner = false; }},
    {"inner_backdrop_also_in_frame",
     [](SkinFixture &f) {
       f.background.fill_rect(0, 0, 8, 8, Rgb{1, 2, 3});
       f.background.fill_rect(100, 0, 8, 8, Rgb{40, 50, 60});
       f.background.fill_rect(200, 0, 8, 8, Rgb{7, 8, 9});
     }},
    {"full_frame_inner_has_room",
     [](SkinFixture &f) {
       // Fifteen blocks at x = 0, 8, up to 112 get fifteen different colours, with red going from
       // 0 to 224 in steps of 16. They lie in the top 8 rows and so in the frame, since the inner
       // area starts at y = 32.
       for (int i = 0; i < 15; ++i) f.background.fill_rect(8 * i, 0, 8, 8, Rgb{uint8_t(16 * i), 3, 200});
       f.inner.fill_rect(50, 50, 10, 10, Rgb{0, 3, 200});
     }},
    {"both_full_sharing",
     [](SkinFixture &f) {
       for (int i = 0; i < 15; ++i) f.background.fill_rect(8 * i, 0, 8, 8, Rgb{uint8_t(16 * i), 3, 200});
       // The same fifteen colours as in the frame but in reverse order: the first block has red
       // 224 here and red 0 there. The two sets share colours without sharing positions.
       for (int i = 0; i < 15; ++i) f.inner.fill_rect(4 * i, 60, 4, 4, Rgb{uint8_t(16 * (14 - i)), 3, 200});
     }},
    {"both_full_sharing_nothing",
     [](SkinFixture &f) {
       for (int i = 0; i < 15; ++i) f.background.fill_rect(8 * i, 0, 8, 8, Rgb{uint8_t(16 * i), 3, 200});
       // The red values repeat those of the frame, but green and blue are 90 and 20 instead of 3
       // and 200, so no block here has the colour of a block there.
       for (int i = 0; i < 15; ++i) f.inner.fill_rect(4 * i, 60, 4, 4, Rgb{uint8_t(16 * i), 90, 20});
     }},
    {"colours_equal_in_15_bits",
     [](SkinFixture &f) {
       // 0 and 1 in red are two 5-bit values; 1, 2 and 3 are one.
       f.inner.fill_rect(0, 0, 10, 10, Rgb{1, 0, 0});
       f.inner.fill_rect(10, 0, 10, 10, Rgb{2, 0, 0});
       f.inner.fill_rect(20, 0, 10, 10, Rgb{3, 0, 0});
       fill_cell(f.playfield, 6, 4, Rgb{250, 250, 250});
       fill_cell(f.playfield, 4, 3, Rgb{251, 250, 250});
       fill_cell(f.playfield, 1, 3, Rgb{255, 255, 255});
     }},
    {"busy_top_left_cell",
     [](SkinFixture &f) {
       // Red depends on x alone and green on y alone, so all 144 pixels of the cell differ, far
       // more than the 16 entries of a palette.
       for (int y = 0; y < 12; ++y) {
         for (int x = 0; x < 12; ++x) f.playfield.at(x, y) = Rgb{uint8_t(x * 20), uint8_t(y * 20), uint8_t(x * 12 + y)};
       }
       // Set after the loop, which would otherwise leave black at (0, 0).
       f.playfield.at(0, 0) = Rgb{255, 0, 255};
     }},
    {"settings",
     [](SkinFixture &f) {
       // The name holds quotes and an equals sign and is 33 bytes long, past the 24 that are
       // stored. 70000 does not fit in 16 bits, and the other numbers include zero and negative
       // values.
       f.settings =
           "Music=a \"quoted\" name = long, cut at 24\nMusicBPM=-1\nMusicLoopStart=-1\nMusicLoopLen=70000\n"
           "MoveFreq=1638.4\nRotateFreq=0\nBlawkFreq=-5\n";
     }},
};

class UnpackFixture : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(UnpackFixture, ComesBackByteForByte) {
  TempDir dir;
  SkinFixture fixture;
  GetParam().draw(fixture);
  // Without this check a failed compile would show up only later, as a missing out.Quilx.
  ASSERT_EQ(compile_fixture(dir, fixture).status, 0);
  expect_exact_round_trip(read_file(dir.file("out.Quilx")), GetParam().name, true);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, UnpackFixture, ::testing::ValuesIn(kFixtureCases),
                         [](const ::testing::TestParamInfo<FixtureCase> &p) { return std::string(p.param.name); });

// ---- Random skins ------------------------------------------------------------

using Rng = std::mt19937;

// Both ends are included, and low must not be above high. The standard fixes the numbers of
// mt19937 but not those of the distribution, so a seed gives the same skins again only with the
// same standard library.
int uniform(Rng &rng, int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }

// `count` distinct colours. Some are near an earlier one (one channel moved
// by one), so that colours equal in 15 bits but not in 8 come up often.
std::vector<uint32_t> random_colors(Rng &rng, int count, const std::vector<uint32_t> &avoid = {}) {
  std::vector<uint32_t> colors;
  while (static_cast<int>(colors.size()) < count) {
    uint32_t c;
    // Three draws in ten copy a near neighbour, one in ten is black or white, and the rest are
    // free. While the set is empty there is nothing to copy, so kinds 0 to 2 fall through to a
    // free colour.
    const int kind = uniform(rng, 0, 9);
    if (kind < 3 && !colors.empty()) {
      c = colors[static_cast<size_t>(uniform(rng, 0, static_cast<int>(colors.size()) - 1))];
      const int shift = 8 * uniform(rng, 0, 2);
      const int channel = static_cast<int>((c >> shift) & 255u);
      // Moves one channel by one without spilling into the next: 0x0000FF with shift 0 becomes
      // 0x0000FE, and with shift 8 it becomes 0x0001FF.
      const int moved = channel == 255 ? 254 : channel + 1;
      c = (c & ~(255u << shift)) | (static_cast<uint32_t>(moved) << shift);
    } else if (kind == 3) {
      c = uniform(rng, 0, 1) != 0 ? 0u : 0xFFFFFFu;
    } else {
      c = static_cast<uint32_t>(uniform(rng, 0, 0xFFFFFF));
    }
    bool known = false;
    for (uint32_t k : colors) known = known || k == c;
    for (uint32_t k : avoid) known = known || k == c;
    // A repeated or avoided colour is dropped and drawn again, so the loop ends only when `count`
    // colours are found. The callers ask for 300 at most out of 16 million. The check uses all 24
    // bits, so two results may still be equal in 15 bits.
    if (!known) colors.push_back(c);
  }
  return colors;
}

// Paints the pixels (in `positions`) in runs of colours from `colors`, then
// shows every colour at least once; positions[0] gets colors[0].
void paint(Rng &rng, PixelImage &image, const std::vector<std::pair<int, int>> &positions,
           const std::vector<uint32_t> &colors) {
  // There must be at least one colour and one position, and at least two positions when there is
  // more than one colour, because the later draws start at position 1.
  const int n = static_cast<int>(colors.size());
  size_t i = 0;
  while (i < positions.size()) {
    const uint32_t c = colors[static_cast<size_t>(uniform(rng, 0, n - 1))];
    for (int run = uniform(rng, 1, 24); run > 0 && i < positions.size(); --run, ++i) {
      image.at(positions[i].first, positions[i].second) = c;
    }
  }
  for (int k = 1; k < n; ++k) {
    const auto &p = positions[static_cast<size_t>(uniform(rng, 1, static_cast<int>(positions.size()) - 1))];
    image.at(p.first, p.second) = colors[static_cast<size_t>(k)];
  }
  // Done last so that nothing paints over it. With positions listed row by row, colors[0] lands in
  // the top-left pixel, which random_backgrounds relies on to choose each picture's backdrop
  // colour.
  image.at(positions[0].first, positions[0].second) = colors[0];
}

// The inner picture is 192 by 120 pixels and sits at (32, 32) in the background, which gives the
// ends 32 + 192 = 224 and 32 + 120 = 152. random_backgrounds subtracts the same 32.
bool in_inner_area(int x, int y) { return x >= 32 && x < 224 && y >= 32 && y < 152; }

// Values as an artist might write them, the awkward ones among them.
const char *const kTempoTexts[] = {"120", "60", "1", "0", "-1", "abc", "1e30", "-1e30", "458752.5", "0.0001",
                                    "-0.00005", "99.99999", "2.5e2", "-458752", "inf", "nan"};
// Values around the ends of 16 and 32 bits, one far past 32 bits, one with letters after the
// digits, and an empty text.
const char *const kLoopTexts[] = {"0", "-1", "65535", "65536", "70000", "2147483647", "-2147483648", "99999999999",
                                  "12x", "", "-32768"};
const char *const kSoundTexts[] = {"440", "1000", "128", "64", "1638.4", "0", "abc", "-1", "0.00001", "1e-9",
                                   "131073", "2", "63.99", "-70000", "2.00001", "1e300", "-0"};

// Taking the array by reference lets the compiler work out N, so a table can gain or lose texts
// without a change here.
template <size_t N>
const char *any_of(Rng &rng, const char *const (&texts)[N]) {
  return texts[static_cast<size_t>(uniform(rng, 0, static_cast<int>(N) - 1))];
}

// The music name as the reader stores a value: no line break, no white
// space at either end, the first 24 bytes.
void random_music(Rng &rng, char name[25]) {
  std::string value;
  for (int n = uniform(rng, 0, 30); n > 0; --n) {
    // Zero is left out because strncpy below would stop at it and drop the rest of the name.
    char c = static_cast<char>(uniform(rng, 1, 255));
    if (c == '\n' || c == '\r') c = '=';
    value += c;
  }
  const char *space = " \t\n\v\f\r";
  const size_t begin = value.find_first_not_of(space);
  // A name of nothing but white space has no first character to keep and becomes empty. Trimming
  // comes before the cut to 24 bytes, so a longer name may still end in a space when its 24th byte
  // is one.
  value = begin == std::string::npos ? "" : value.substr(begin, value.find_last_not_of(space) - begin + 1);
  // The size is written out because a `char name[25]` parameter is really a pointer. Clearing 25
  // bytes and copying at most 24 keeps the last byte zero, so the name is always terminated.
  std::memset(name, 0, 25);
  std::strncpy(name, value.c_str(), 24);
}

void random_settings(Rng &rng, SkinSettings &settings) {
  random_music(rng, settings.music_name);
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", uniform(rng, 0, 6), uniform(rng, -500000, 500000) / 7.0);
  // The numbers go through the same text conversions that a setting uses, so each stored value is
  // one that some text can give. A random raw number might have no such text, and an exact round
  // trip could not be expected of it.
  settings.tempo = tempo_from_text(uniform(rng, 0, 1) != 0 ? text : any_of(rng, kTempoTexts));
  settings.loop_start = integer_from_text(any_of(rng, kLoopTexts));
  std::snprintf(text, sizeof text, "%d", uniform(rng, -1000000, 1000000));
  settings.loop_length = integer_from_text(uniform(rng, 0, 1) != 0 ? text : any_of(rng, kLoopTexts));
  int32_t *sounds[3] = {&settings.move_freq, &settings.rotate_freq, &settings.blawk_freq};
  for (int32_t *sound : sounds) {
    std::snprintf(text, sizeof text, "%.*f", uniform(rng, 0, 5), uniform(rng, -200000, 200000) / 3.0);
    *sound = sound_register_from_text(uniform(rng, 0, 1) != 0 ? text : any_of(rng, kSoundTexts));
  }
}

// The four ways the backdrop can go, each with its variants.
enum Backdrop { kOuterHasRoom, kInnerHasRoom, kBothFullSharing, kBothFullSharingNothing };

void random_backgrounds(Rng &rng, int way, SkinBuild &build) {
  // A palette has 16 entries: 1 to 15 colours leave room for one more, and 16 fill it. When the
  // outer set has room, the inner one may be of any size, full or not.
  const int n = way == kOuterHasRoom ? uniform(rng, 1, 15) : 16;
  const int m = way == kInnerHasRoom ? uniform(rng, 1, 15) : way == kOuterHasRoom ? uniform(rng, 1, 16) : 16;
  std::vector<uint32_t> outer = random_colors(rng, n);
  std::vector<uint32_t> inner = random_colors(rng, m, way == kBothFullSharingNothing ? outer : std::vector<uint32_t>{});
  const int variant = uniform(rng, 0, 3);
  if (way == kOuterHasRoom || way == kInnerHasRoom) {
    // The same backdrop colour, or one set's first colour among the other's.
    std::vector<uint32_t> &grows = way == kOuterHasRoom ? outer : inner;
    const std::vector<uint32_t> &gives = way == kOuterHasRoom ? inner : outer;
    // Variant 1 gives both pictures the same top-left colour, and variant 2 puts the other set's
    // first colour somewhere later in this one. Variants 0 and 3 leave the sets as drawn.
    if (variant == 1) grows[0] = gives[0];
    if (variant == 2 && grows.size() > 1) grows[static_cast<size_t>(uniform(rng, 1, static_cast<int>(grows.size()) - 1))] = gives[0];
  } else if (way == kBothFullSharing) {
    // Up to three inner colours are replaced by outer ones. If the same outer colour lands in two
    // places, the step below drops one and the inner set falls to fewer than 16 colours.
    for (int shared = uniform(rng, 1, 3); shared > 0; --shared) {
      inner[static_cast<size_t>(uniform(rng, 0, 15))] = outer[static_cast<size_t>(uniform(rng, 0, 15))];
    }
  }
  // Duplicates that the sharing made are dropped: a set is distinct colours.
  for (std::vector<uint32_t> *set : {&outer, &inner}) {
    // The first of each group of equal colours is kept and the order does not change, so entry 0
    // is still the colour that paint puts in the top-left pixel.
    std::vector<uint32_t> distinct;
    for (uint32_t c : *set) {
      bool known = false;
      for (uint32_t d : distinct) known = known || d == c;
      if (!known) distinct.push_back(c);
    }
    *set = distinct;
  }
  std::vector<std::pair<int, int>> frame, area;
  // Going row by row puts (0, 0) first in `frame` and (32, 32) first in `area`, which becomes (0,
  // 0) in inner_positions. paint treats the first position specially, so this order matters.
  for (int y = 0; y < 160; ++y) {
    for (int x = 0; x < 240; ++x) (in_inner_area(x, y) ? area : frame).emplace_back(x, y);
  }
  std::vector<std::pair<int, int>> inner_positions;
  for (const auto &p : area) inner_positions.emplace_back(p.first - 32, p.second - 32);
  create_image(build.background, 240, 160);
  create_image(build.inner_background, 192, 120);
  paint(rng, build.background, frame, outer);
  // What the background shows in its inner area is never read.
  paint(rng, build.background, area, random_colors(rng, uniform(rng, 1, 40)));
  paint(rng, build.inner_background, inner_positions, inner);
}

void random_playfield(Rng &rng, SkinBuild &build) {
  create_image(build.playfield, 192, 120);
  std::vector<std::pair<int, int>> all;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 192; ++x) all.emplace_back(x, y);
  }
  // Cells the game does not read, and the top-left cell: any colours.
  paint(rng, build.playfield, all, random_colors(rng, uniform(rng, 1, 300)));
  // Read only after the whole sheet is painted, since that decides the colour of this pixel. The
  // regions below are built around this colour.
  const uint32_t transparent = build.playfield.at(0, 0);
  // First and last cell of each group that shares one palette, in the order H blocks, R blocks,
  // Bomb, swept block, sweeper and digits. Cells 36 and 37 belong to no group and keep whatever
  // the first paint gave them.
  const int regions[6][2] = {{0, 15}, {16, 31}, {32, 32}, {33, 33}, {34, 35}, {38, 47}};
  for (const auto &region : regions) {
    // At most 15 colours besides the transparent one, so a region never needs more than 16. Two
    // regions in three also get the transparent colour itself, added last so that it is never the
    // colour of the region's first pixel.
    std::vector<uint32_t> colors = random_colors(rng, uniform(rng, 1, 15), {transparent});
    if (uniform(rng, 0, 2) != 0) colors.push_back(transparent);
    std::vector<std::pair<int, int>> pixels;
    for (int cell = region[0]; cell <= region[1]; ++cell) {
      // Cells are numbered in the order of the skin file, and this table tells where each one lies
      // in the picture, counted in cells of 12 by 12 pixels.
      const CellSource source = kExpectedCellSources[cell];
      for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) pixels.emplace_back(source.column * 12 + x, source.row * 12 + y);
      }
    }
    paint(rng, build.playfield, pixels, colors);
  }
}

// A skin as dravik writes it from random images and settings.
std::string random_skin(Rng &rng, int way) {
  auto build = std::make_unique<SkinBuild>();
  // All three steps draw from the same generator, so a new draw in one of them, or a new order,
  // changes every skin that a seed gives from there on.
  random_backgrounds(rng, way, *build);
  random_playfield(rng, *build);
  random_settings(rng, build->settings);
  return compile_in_memory(*build);
}

constexpr int kRandomShards = 10;
constexpr int kSkinsPerShard = 100;

class UnpackRandomSkins : public ::testing::TestWithParam<int> {};

TEST_P(UnpackRandomSkins, ComeBackByteForByte) {
  // Each shard has its own seed, so it makes the same skins whether it runs alone or with the
  // others.
  Rng rng(static_cast<unsigned>(20261221 + GetParam()));
  // The counts are global and other tests in the same process add to them, so they start from zero
  // for the check at the end.
  for (int &n : g_backdrop_ways) n = 0;
  int exact = 0;
  for (int i = 0; i < kSkinsPerShard; ++i) {
    const std::string skin = random_skin(rng, i % 4);
    const std::string what = "shard " + std::to_string(GetParam()) + " skin " + std::to_string(i);
    // Previews cost two more program runs, so only skins 0, 25, 50 and 75 compare them. Their
    // ways, i % 4, are 0, 1, 2 and 3, so each way is drawn once in a shard.
    expect_exact_round_trip(skin, what, i % 25 == 0);
    // Stops at the first skin that fails, as the helper's ASSERT does not end this test by itself.
    // `what` in the message tells which shard and number to run again.
    if (HasFailure()) return;
    ++exact;
  }
  EXPECT_EQ(exact, kSkinsPerShard);
  // The generator reaches all four ways the compile shares the backdrop.
  for (int way = 0; way < 4; ++way) EXPECT_GT(g_backdrop_ways[way], 0) << "backdrop way " << way;
}

INSTANTIATE_TEST_SUITE_P(Shards, UnpackRandomSkins, ::testing::Range(0, kRandomShards));

// ---- Files that dravik did not write -------------------------------------------

// The name every note about a field starts with, worked out from the file
// layout: a field of the rebuild that differs must have exactly one note.
const char *const kPaletteNames[8] = {"outer background", "inner background", "H blocks", "R blocks",
                                      "Bomb",             "swept block",      "sweeper",  "digits"};

// Lists the start of the note expected for each field that differs. Palette entries, numbers and
// reserved bytes give both values in full; tiles, cells and the music name give only the
// beginning, as the rest of those notes is not worked out here.
std::vector<std::string> differing_fields(const DecodedSkin &a, const DecodedSkin &b) {
  std::vector<std::string> fields;
  char text[96];
  for (int p = 0; p < 8; ++p) {
    for (int i = 0; i < 16; ++i) {
      if (a.palettes[p][i] == b.palettes[p][i]) continue;
      std::snprintf(text, sizeof text, "palette %d (%s) entry %d: stored 0x%04X, the rebuild will hold 0x%04X", p,
                    kPaletteNames[p], i, a.palettes[p][i], b.palettes[p][i]);
      fields.push_back(text);
    }
  }
  for (int tile = 0; tile < 600; ++tile) {
    // The background is 30 tiles wide and 20 high: tile 31 is the second tile of the second row
    // and starts at (8, 8).
    const int x0 = 8 * (tile % 30), y0 = 8 * (tile / 30);
    bool differs = false;
    for (int y = y0; y < y0 + 8; ++y) {
      for (int x = x0; x < x0 + 8; ++x) differs = differs || a.background[y][x] != b.background[y][x];
    }
    // The text ends in " (" so that the number is complete: without it, the start for tile 3 would
    // also match a note about tile 36. The cells below do the same.
    if (differs) fields.push_back("background tile " + std::to_string(tile) + " (");
  }
  for (int cell = 0; cell < 48; ++cell) {
    if (std::memcmp(a.cells[cell], b.cells[cell], sizeof a.cells[cell]) != 0) {
      fields.push_back("cell " + std::to_string(cell) + " (");
    }
  }
  // All 24 bytes are compared, including those after a zero byte, so a difference there counts
  // too.
  if (std::memcmp(a.music_field, b.music_field, 24) != 0) fields.push_back("Music (music name): stored ");
  const struct {
    const char *name;
    unsigned was, will;
  } numbers[] = {{"MusicBPM (tempo)", a.tempo, b.tempo},
                 {"MusicLoopStart (loop start)", a.loop_start, b.loop_start},
                 {"MusicLoopLen (loop length)", a.loop_length, b.loop_length},
                 {"MoveFreq (sound register)", a.move_freq, b.move_freq},
                 {"RotateFreq (sound register)", a.rotate_freq, b.rotate_freq},
                 {"BlawkFreq (sound register)", a.blawk_freq, b.blawk_freq}};
  for (const auto &n : numbers) {
    if (n.was == n.will) continue;
    std::snprintf(text, sizeof text, "%s: stored %u, the rebuild will hold %u", n.name, n.was, n.will);
    fields.push_back(text);
  }
  if (a.reserved != b.reserved) {
    std::snprintf(text, sizeof text, "reserved bytes: stored 0x%04X, the rebuild will hold 0x%04X", a.reserved,
                  b.reserved);
    fields.push_back(text);
  }
  return fields;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline removes the line feed and gives no extra line after the last one, so empty output
  // means zero notes.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Unpacks `file`, compiles the sources back, and checks that the notes are
// exactly one line for each field that differs. Returns the notes.
std::vector<std::string> expect_notes_name_every_difference(const std::string &file, const std::string &what) {
  TempDir dir;
  const RoundTrip trip = round_trip(dir, file);
  EXPECT_EQ(trip.unpack.status, 0) << what << ": " << trip.unpack.out;
  EXPECT_EQ(trip.compile.status, 0) << what << ": " << trip.compile.out;
  DecodedSkin stored, rebuilt;
  // A compile that left no file gives an empty rebuilt string, which cannot be decoded. There is
  // nothing to compare then, so the check ends with a failure and no notes.
  if (!decode_skin(file, stored) || !decode_skin(trip.rebuilt, rebuilt)) {
    ADD_FAILURE() << what << ": no rebuilt file";
    return {};
  }
  const std::vector<std::string> fields = differing_fields(stored, rebuilt);
  const std::vector<std::string> notes = lines_of(trip.unpack.out);
  // Equal counts, together with one match for each field below, mean that no note is left over
  // that speaks of an unchanged field.
  EXPECT_EQ(notes.size(), fields.size()) << what << ":\n" << trip.unpack.out;
  for (const std::string &field : fields) {
    int named = 0;
    // Adds 1 for each note that begins with the field's text; what follows that text in the note
    // is not compared.
    for (const std::string &note : notes) named += note.compare(0, field.size(), field) == 0;
    EXPECT_EQ(named, 1) << what << ": no single note for \"" << field << "\" in\n" << trip.unpack.out;
  }
  return notes;
}

// A valid skin to change by hand: every region in use, a frame of three
// colours, and settings.
std::string valid_skin() {
  // The fixed seed gives the same skin in every test. Some note cases depend on what it holds,
  // such as the Bomb leaving palette entry 15 free, so another seed may need other cases.
  Rng rng(7);
  return random_skin(rng, kOuterHasRoom);
}

void set16(std::string &file, int offset, unsigned value) {
  // The low byte comes first: 0x1234 is stored as 0x34, 0x12. The value must fit in 16 bits.
  file[static_cast<size_t>(offset)] = static_cast<char>(value & 255u);
  file[static_cast<size_t>(offset) + 1] = static_cast<char>(value >> 8);
}
void set_name(std::string &file, const char *bytes, size_t length) {
  // The field is cleared first, so a short name is followed by zeros. The length is passed in
  // because a test name may contain a zero byte itself, and it must not exceed 24.
  std::memset(&file[22912], 0, 24);
  std::memcpy(&file[22912], bytes, length);
}
unsigned get16(const std::string &file, int offset) {
  // Each byte passes through uint8_t first, since a plain char may be signed and 0xFF would then
  // spread ones over the upper bits.
  return static_cast<uint8_t>(file[static_cast<size_t>(offset)]) |
         static_cast<unsigned>(static_cast<uint8_t>(file[static_cast<size_t>(offset) + 1])) << 8;
}
// A cell is 12 rows of 6 bytes with two pixels to a byte. For cell 37 and pixel (4, 5) this gives
// 19456 + 2664 + 30 + 2 = 22152.
int cell_offset(int cell, int x, int y) { return 19456 + 72 * cell + 6 * y + x / 2; }
void set_cell_nibble(std::string &file, int cell, int x, int y, unsigned value) {
  char &byte = file[static_cast<size_t>(cell_offset(cell, x, y))];
  const unsigned b = static_cast<uint8_t>(byte);
  // The even pixel is in the low half of the byte and the odd one in the high half; the other half
  // is kept. The value must be 0 to 15.
  byte = static_cast<char>(x % 2 == 0 ? (b & 0xF0u) | value : (b & 0x0Fu) | value << 4);
}

struct NoteCase {
  const char *name;
  void (*change)(std::string &file);
  const char *expected;  // the start of a note that must be among them
};

// A palette entry is at 32 * palette + 2 * entry, so 128 + 2 * 15 is entry 15 of palette 4. Each
// case changes a fresh copy of valid_skin().
const NoteCase kNoteCases[] = {
    {"entry_past_the_colours", [](std::string &f) { set16(f, 128 + 2 * 15, 0x1234); },
     "palette 4 (Bomb) entry 15: stored 0x1234, the rebuild will hold 0x0000"},
    {"bit_15_set", [](std::string &f) { set16(f, 64 + 2, 0xFFFF); },
     "palette 2 (H blocks) entry 1: stored 0xFFFF, the rebuild will hold 0x7FFF"},
    {"name_after_zero_byte", [](std::string &f) { set_name(f, "ab\0cd", 5); },
     "Music (music name): stored \"ab\\x00cd\\x00\\x00"},
    {"name_with_line_feed", [](std::string &f) { set_name(f, "a\nb", 3); },
     "Music (music name): stored \"a\\x0Ab\", the rebuild will hold \"a b\""},
    {"name_with_leading_space", [](std::string &f) { set_name(f, " ab", 3); },
     "Music (music name): stored \" ab\", the rebuild will hold \"ab\""},
    {"name_with_trailing_tab", [](std::string &f) { set_name(f, "ab\t", 3); },
     "Music (music name): stored \"ab\\x09\", the rebuild will hold \"ab\""},
    {"cells_36_and_37_differ", [](std::string &f) { set_cell_nibble(f, 37, 4, 5, (f[static_cast<size_t>(cell_offset(37, 4, 5))] & 15) ^ 1); },
     "cell 37 (unused): 1 of 144 pixels differ; first at (4, 5)"},
    {"reserved_bytes", [](std::string &f) { set16(f, 22950, 0xBEEF); },
     "reserved bytes: stored 0xBEEF, the rebuild will hold 0x0000"},
    {"sheet_palettes_disagree_on_entry_0", [](std::string &f) { set16(f, 224, get16(f, 224) ^ 0x0421); },
     "palette 7 (digits) entry 0: stored 0x"},
    {"index_no_entry_explains",
     [](std::string &f) {
       // The Bomb's first pixel takes an index past the colours it shows.
       for (int i = 0; i < 16; ++i) set16(f, 128 + 2 * i, i == 0 ? get16(f, 128) : 0x0400u * unsigned(i));
       // The loop gave entries 1 to 15 different colours, from 0x0400 to 0x3C00, and wrote entry 0
       // back unchanged because the sheet palettes are expected to agree on it.
       set_cell_nibble(f, 32, 0, 0, 15);
     },
     "cell 32 (Bomb): "},
    {"two_entries_with_one_colour",
     [](std::string &f) {
       // Black has one 8-bit form only: two black entries cannot stay apart.
       set16(f, 128 + 2, 0);
       set16(f, 128 + 4, 0);
       // The left half of the cell uses entry 1 and the right half entry 2. Both are black, so all
       // come back as 1 and the right half differs: 6 * 12 = 72 pixels, the first at (6, 0).
       for (int y = 0; y < 12; ++y) {
         for (int x = 0; x < 12; ++x) set_cell_nibble(f, 32, x, y, x < 6 ? 1 : 2);
       }
     },
     "cell 32 (Bomb): 72 of 144 pixels differ; first at (6, 0): stored 2, the rebuild will hold 1"},
};

class UnpackNotes : public ::testing::TestWithParam<NoteCase> {};

TEST_P(UnpackNotes, NameTheFieldTheStoredValueAndTheRebuiltOne) {
  std::string file = valid_skin();
  GetParam().change(file);
  // This checks the complete set of notes; the search below then makes sure that the one this case
  // is about is among them, with its exact wording.
  const std::vector<std::string> notes = expect_notes_name_every_difference(file, GetParam().name);
  const std::string expected = GetParam().expected;
  bool found = false;
  for (const std::string &note : notes) found = found || note.compare(0, expected.size(), expected) == 0;
  EXPECT_TRUE(found) << "no note starts with \"" << expected << "\"";
}

INSTANTIATE_TEST_SUITE_P(Cases, UnpackNotes, ::testing::ValuesIn(kNoteCases),
                         [](const ::testing::TestParamInfo<NoteCase> &p) { return std::string(p.param.name); });

// Random files, and valid skins with random bytes changed: unpack never
// fails, and the notes name exactly the fields that come back different.
class UnpackAnyFile : public ::testing::TestWithParam<int> {};

TEST_P(UnpackAnyFile, NotesNameEveryFieldThatDiffers) {
  Rng rng(static_cast<unsigned>(4242 + GetParam()));
  // Even numbers give files of random bytes and odd ones damaged skins, ten of each in a shard,
  // unless a failure ends the loop early.
  for (int i = 0; i < 20 && !HasFailure(); ++i) {
    std::string file;
    if (i % 2 == 0) {
      file.resize(kFileSize);
      for (char &c : file) c = static_cast<char>(uniform(rng, 0, 255));
    } else {
      file = random_skin(rng, i % 4);
      // Between 1 and 40 writes. A place may be hit twice or get the value it already had, so the
      // number of changed fields is not known in advance and comes from comparing the decoded
      // files.
      for (int n = uniform(rng, 1, 40); n > 0; --n) file[static_cast<size_t>(uniform(rng, 0, kFileSize - 1))] = static_cast<char>(uniform(rng, 0, 255));
    }
    expect_notes_name_every_difference(file, "shard " + std::to_string(GetParam()) + " file " + std::to_string(i));
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, UnpackAnyFile, ::testing::Range(0, 5));

// ---- Errors ----------------------------------------------------------------------

struct ErrorCase {
  const char *name;
  void (*prepare)(const TempDir &dir);  // in.Quilx is a valid skin before this
  std::vector<std::string> args;        // after the program
  const char *message;                  // the one line, with "DIR" for the folder
  // Passed on to run_program; only the last case sets a limit, in bytes, to make writing the first
  // picture fail.
  long file_size_limit;
};

// The messages are compared whole, line feed included, so any change of wording in the program has
// to be made here too.
const ErrorCase kErrorCases[] = {
    {"short_file", [](const TempDir &d) { write_file(d.file("in.Quilx"), std::string(100, 'x')); },
     {"in.Quilx", "out"},
     "in.Quilx is not a skin file: it is 100 bytes long, and a skin file is exactly 22952 bytes\n", 0},
    {"long_file", [](const TempDir &d) { write_file(d.file("in.Quilx"), std::string(kFileSize + 1, 'x')); },
     {"in.Quilx", "out"},
     "in.Quilx is not a skin file: it is 22953 bytes long, and a skin file is exactly 22952 bytes\n", 0},
    {"missing_input", [](const TempDir &) {}, {"missing.Quilx", "out"},
     "Could not open skin file missing.Quilx: No such file or directory\n", 0},
    {"input_is_a_folder", [](const TempDir &d) { mkdir(d.file("skins").c_str(), 0777); }, {"skins", "out"},
     "skins is a directory, not a skin file\n", 0},
    {"folder_not_empty",
     [](const TempDir &d) {
       // A folder that already holds a file of the user's: the test checks afterwards that
       // keep.txt is still its only content.
       mkdir(d.file("out").c_str(), 0777);
       write_file(d.file("out/keep.txt"), "mine");
     },
     {"in.Quilx", "out"}, "out is not empty; name a new or empty folder\n", 0},
    {"folder_is_a_file", [](const TempDir &d) { write_file(d.file("out"), "mine"); }, {"in.Quilx", "out"},
     "out exists and is not a folder; name a new or empty folder\n", 0},
    {"parent_missing", [](const TempDir &) {}, {"in.Quilx", "nowhere/out"},
     "Could not create the folder nowhere/out: No such file or directory\n", 0},
    {"parent_is_a_file", [](const TempDir &d) { write_file(d.file("plain"), "x"); }, {"in.Quilx", "plain/out"},
     "Could not use the folder plain/out: Not a directory\n", 0},
    // The message names the file asked for, never the temporary folder.
    {"images_cannot_be_written", [](const TempDir &) {}, {"in.Quilx", "out"},
     "Could not write out/background.png: File too large\n", 600},
};

class UnpackErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(UnpackErrors, OneMessageStatusOneAndNothingLeftBehind) {
  const ErrorCase &c = GetParam();
  TempDir dir;
  write_file(dir.file("in.Quilx"), valid_skin());
  c.prepare(dir);
  // Taken after prepare, so what the case itself created is part of it. An equal listing after the
  // run shows that neither a temporary folder nor a new output folder stayed behind.
  const std::vector<std::string> before = list_dir(dir.path());
  std::vector<std::string> argv = {program_path("dravik-unpack")};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const RunResult r = run_program(argv, dir.path(), c.file_size_limit);
  EXPECT_EQ(r.status, 1);
  // Matters most for the case with a size limit: writing past such a limit raises a signal that by
  // default ends the process before it can print a message.
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, c.message);
  EXPECT_EQ(list_dir(dir.path()), before);
  // The listing above holds only the names at the top of the folder, so the inside of `out` needs
  // a look of its own.
  if (file_exists(dir.file("out/keep.txt"))) {
    EXPECT_EQ(list_dir(dir.file("out")), std::vector<std::string>{"keep.txt"});
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnpackErrors, ::testing::ValuesIn(kErrorCases),
                         [](const ::testing::TestParamInfo<ErrorCase> &p) { return std::string(p.param.name); });

TEST(UnpackFolder, AnEmptyFolderIsFilledAndTheFilesAreIndexedPngs) {
  TempDir dir;
  mkdir(dir.file("out").c_str(), 0777);
  const RoundTrip trip = round_trip(dir, valid_skin());
  ASSERT_EQ(trip.unpack.status, 0) << trip.unpack.out;
  // again.Quilx is not written by the unpack; it comes from the compile that round_trip runs in
  // the same folder.
  std::vector<std::string> expected = {"again.Quilx", "background.png", "inner.png", "playfield.png", "skin.ini"};
  for (const char *stem : {"outer-background", "inner-background", "h-blocks", "r-blocks", "bomb", "swept-block",
                           "sweeper", "digits"}) {
    expected.push_back(std::string(stem) + ".gpl");
    expected.push_back(std::string(stem) + ".hex");
  }
  // The listing is compared name by name in order, so the expected names must be sorted as well.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(list_dir(dir.file("out")), expected);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"in.Quilx", "out"}));
  for (const char *name : {"background.png", "inner.png", "playfield.png"}) {
    const std::string png = read_file(dir.file(std::string("out/") + name));
    // Guards the index below. In a PNG, 8 bytes of signature, 8 of chunk length and type, 8 of
    // width and height and 1 of bit depth come first, which puts the colour type at byte 25, where
    // 3 means indexed.
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png[25], 3) << name << " is not an indexed PNG";  // IHDR colour type
  }
}

TEST(UnpackFolder, TrailingSlashAndAFolderElsewhere) {
  TempDir dir;
  write_file(dir.file("in.Quilx"), valid_skin());
  mkdir(dir.file("sub").c_str(), 0777);
  const RunResult r = run_program({program_path("dravik-unpack"), "in.Quilx", dir.file("sub/remix/")}, dir.path());
  ASSERT_EQ(r.status, 0) << r.out;
  // The slash must not become part of the name, and the listing must hold nothing besides the
  // finished folder, such as a temporary one next to it.
  EXPECT_EQ(list_dir(dir.file("sub")), std::vector<std::string>{"remix"});
  // The mask 0055 below covers reading and entering for the group and for others; one of these
  // four bits is enough to pass.
  struct stat st;
  ASSERT_EQ(stat(dir.file("sub/remix").c_str(), &st), 0);
  // A finished folder is not left private as a temporary one is.
  EXPECT_NE(st.st_mode & 0055, 0u);
}

}  // namespace
