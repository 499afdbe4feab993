// The palette reader and writers: GIMP's own palettes as Debian ships them,
// small files of every format with their colours worked out by hand, a
// table of malformed files refused with their reasons, images as palettes,
// and the writers read back.

#include "imageio/palette_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/report.h"
#include "support/test_support.h"

namespace {

using namespace testing_support;

// Two tests read from this folder. The first of them fails rather than skips when it cannot be
// opened, so the data package is a requirement of the test run.
constexpr const char *kGimpPalettes = "/usr/share/gimp/2.0/palettes";

// Every table case goes through here, so each one also checks that a zero result and a refusal of
// kNone go together. The caller owns the intake and can still look at its kind and reason
// afterwards. The length comes from text.size(), which lets a case hold zero bytes.
std::vector<uint32_t> parse_text(PaletteFormat format, const std::string &text, ImageIntake &intake) {
  PaletteColors palette;
  const int result =
      parse_palette(format, reinterpret_cast<const uint8_t *>(text.data()), text.size(), palette, &intake);
  EXPECT_EQ(result == 0, intake.refusal == RefusalKind::kNone);
  return palette.colors;
}

// The colours of a GIMP palette read independently of the reader: every
// line after the first whose first three words are decimal numbers, as
// GIMP's own loader takes them, each distinct colour once.
std::vector<uint32_t> expected_gpl_colors(const std::string &text) {
  std::istringstream in(text);
  std::string line;
  // The header line is dropped unchecked; judging it is the reader's job, not this function's.
  std::getline(in, line);
  std::vector<uint32_t> colors;
  std::set<uint32_t> seen;
  // Splitting at the newline leaves a carriage return on CRLF lines, but the word extraction below
  // treats it as white space, so "4 5 6\r" still gives 6 as its third word.
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string w[3];
    // Blank lines and short headers such as "Columns: 4" have fewer than three words and fall out
    // here.
    if (!(words >> w[0] >> w[1] >> w[2])) continue;
    bool numbers = true;
    // A comment of three words gets this far and is rejected for its "#". The digit test also
    // keeps std::stoul from throwing on a word that is no number.
    for (const std::string &s : w) numbers = numbers && s.find_first_not_of("0123456789") == std::string::npos;
    if (!numbers) continue;
    // Shifts bind tighter than the bars, so "255 250 250" becomes 0xFFFAFA. Nothing limits a
    // channel to 255 here: a larger one would spill into its neighbour and show up as a mismatch
    // with the reader.
    const uint32_t c = static_cast<uint32_t>(std::stoul(w[0]) << 16 | std::stoul(w[1]) << 8 | std::stoul(w[2]));
    // The set only answers whether a colour is new; the vector keeps the order of first
    // appearance, which the comparison depends on.
    if (seen.insert(c).second) colors.push_back(c);
  }
  return colors;
}

TEST(PaletteFile, EveryPaletteGimpShipsIsRead) {
  DIR *dir = opendir(kGimpPalettes);
  ASSERT_NE(dir, nullptr) << kGimpPalettes << " is missing: install gimp-data (scripts/install-deps.sh)";
  std::vector<std::string> names;
  while (const dirent *e = readdir(dir)) {
    const std::string name = e->d_name;
    // The size test must come first: for a name shorter than four characters the subtraction would
    // wrap around and compare would throw. It also passes over a file called just ".gpl".
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".gpl") == 0) names.push_back(name);
  }
  closedir(dir);
  // Without a minimum, an empty folder would let the loop below pass with nothing checked.
  ASSERT_GE(names.size(), 20u);
  for (const std::string &name : names) {
    const std::string path = std::string(kGimpPalettes) + "/" + name;
    PaletteColors palette;
    ImageIntake intake;
    ASSERT_EQ(read_palette_file(path.c_str(), palette, &intake), 0) << name << ": " << intake.reason;
    // The file is read a second time as plain text and taken apart by the independent function
    // above, so a mistake in the reader is not simply repeated in the expectation.
    EXPECT_EQ(palette.colors, expected_gpl_colors(read_file(path))) << name;
  }
}

TEST(PaletteFile, NamedColorsStartsWithSnowAndHoldsEveryX11Colour) {
  const std::string path = std::string(kGimpPalettes) + "/Named_Colors.gpl";
  PaletteColors palette;
  ImageIntake intake;
  ASSERT_EQ(read_palette_file(path.c_str(), palette, &intake), 0) << intake.reason;
  // Stops the test before the index below would reach into an empty vector.
  ASSERT_FALSE(palette.colors.empty());
  EXPECT_EQ(palette.colors[0], 0xFFFAFAu);  // "255 250 250 snow"
  // Only the first colour's place is checked; the others are looked up in a set, so their position
  // in the file does not matter.
  const std::set<uint32_t> all(palette.colors.begin(), palette.colors.end());
  EXPECT_EQ(all.count(0x000080u), 1u);  // navy
  EXPECT_EQ(all.count(0x6495EDu), 1u);  // cornflower blue
}

// Palettes that GIMP itself writes, in its batch mode, when it is installed
// (the gimp package; the test set-up does not ask for it): a palette made
// through GIMP's own procedures is saved by GIMP on quitting.
TEST(PaletteFile, PalettesGimpWritesAreReadInItsOrder) {
  const std::string gimp = find_in_path("gimp-console-2.10");
  if (gimp.empty()) GTEST_SKIP() << "GIMP's batch mode (gimp-console-2.10) is not installed";
  TempDir dir;
  std::vector<uint32_t> expected;
  std::string script = "(let* ((p (car (gimp-palette-new \"dravik check\"))))";
  for (uint32_t i = 0; i < 40; ++i) {
    // Blue falls by 6 at each step, from 255 to 21, so the 40 colours all differ and the expected
    // list needs no removal of repeats. Colour 0 is 0, 11, 255 and colour 1 is 53, 108, 249.
    const uint32_t c = ((i * 53) % 256) << 16 | ((i * 97 + 11) % 256) << 8 | ((255 - i * 6) % 256);
    expected.push_back(c);
    script += format_text(" (gimp-palette-add-entry p \"colour %u\" (list %u %u %u))", i, c >> 16, c >> 8 & 255,
                          c & 255);
  }
  // This entry is deliberately not added to the expected list, since the reader must drop the
  // repeat. The last parenthesis closes the let* opened at the start of the script.
  script += " (gimp-palette-add-entry p \"first again\" (list 0 11 255)))";  // colour 0 once more
  // HOME points into the temporary folder, so GIMP keeps its settings and the saved palette there
  // and leaves the user's own alone. The second batch command makes it quit, which is when the
  // palette is written.
  RunResult r = run_program({"/usr/bin/env", "HOME=" + dir.path(), gimp, "-i", "-d", "-f", "-b", script, "-b",
                             "(gimp-quit 0)"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string path = dir.file(".config/GIMP/2.10/palettes/dravik-check.gpl");
  ASSERT_TRUE(file_exists(path)) << r.out << r.err;
  PaletteColors palette;
  ImageIntake intake;
  ASSERT_EQ(read_palette_file(path.c_str(), palette, &intake), 0) << intake.reason;
  EXPECT_EQ(palette.colors, expected);
}

// The name becomes part of the test's name, so it may hold only letters, digits and underscores
// and must be unique in its table. The colours are those expected after repeats and transparent
// entries are dropped, in file order.
struct GoodCase {
  const char *name;
  PaletteFormat format;
  std::string bytes;
  std::vector<uint32_t> colors;
};

// Builds an Adobe colour table of 256 three-byte entries, black where `first` gives nothing;
// `first` may hold at most 256 colours, as the writes are not bounded. With the default count of
// -1 the result is 768 bytes; a count of 0 or more adds a four-byte tail and makes it 772.
std::string act_table(const std::vector<uint32_t> &first, int count = -1, int transparent = -1) {
  std::string bytes(768, '\0');
  for (size_t i = 0; i < first.size(); ++i) {
    bytes[3 * i] = static_cast<char>(first[i] >> 16);
    bytes[3 * i + 1] = static_cast<char>(first[i] >> 8);
    bytes[3 * i + 2] = static_cast<char>(first[i]);
  }
  // Both tail values are 16 bits with the high byte first: count 3 and transparent index 1 give
  // the bytes 0, 3, 0, 1. Zero has to count as given here, because one of the refused files needs
  // a tail that says 0.
  if (count >= 0) {
    bytes += static_cast<char>(count >> 8);
    bytes += static_cast<char>(count & 255);
    bytes += static_cast<char>(transparent >> 8 & 255);
    bytes += static_cast<char>(transparent & 255);
  }
  return bytes;
}

// A RIFF palette: "RIFF", size, "PAL ", an "info" chunk of 3 bytes (padded
// to 4), then the "data" chunk with version, `count` and the colours.
std::string riff_pal(const std::vector<uint32_t> &colors, unsigned count, unsigned version = 0x0300) {
  // Gives the lowest n bytes of v, lowest first, as RIFF stores its numbers: version 0x0300 in two
  // bytes is 0x00, 0x03.
  auto le = [](uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i) & 255);
    return s;
  };
  // The count is written as passed and not taken from the vector, so that a case can claim two
  // colours while storing one.
  std::string data = le(version, 2) + le(count, 2);
  // Red and blue change places before the little-endian write, so the bytes come out as red,
  // green, blue: 0x00FF80 turns into 0x80FF00 and is stored as 00 FF 80. The zero byte after them
  // fills each entry to four.
  for (uint32_t c : colors) data += le((c >> 16 & 255) | (c & 0xFF00) | (c & 255) << 16, 3) + '\0';
  // The info chunk gives its size as 3, without the padding byte. A reader that steps by the
  // stated size alone would land one byte short of "data".
  const std::string body = std::string("PAL info") + le(3, 4) + "abc" + '\0' + "data" +
                           le(static_cast<uint32_t>(data.size()), 4) + data;
  // The outer size leaves out its own eight bytes of tag and length. With one colour the body is
  // 32 bytes and the file 40, so the case that keeps only 22 bytes ends two bytes into the three
  // of the info chunk.
  return "RIFF" + le(static_cast<uint32_t>(body.size()), 4) + body;
}

// A fourth number is alpha only after a "Channels: RGBA" line; otherwise it begins the name, as in
// "10 20 30 40 winks". In the 768-byte table the 254 unfilled entries are all black and shrink to
// one colour. In the 772-byte one, count 3 leaves out 0x444444 and transparent index 1 removes
// 0x222222.
const std::vector<GoodCase> &good_cases() {
  static const std::vector<GoodCase> cases = {
      {"gpl_with_names_comments_and_columns", PaletteFormat::kGpl,
       "GIMP Palette\nName: Test\nColumns: 4\n# a comment\n\n  0   0   0\tBlack\n255 128   1 Orange one\n 17 34 51\n",
       {0x000000, 0xFF8001, 0x112233}},
      {"gpl_crlf_bom_and_a_colour_twice", PaletteFormat::kGpl,
       "\xEF\xBB\xBFGIMP Palette\r\nName: x\r\n1 2 3 a\r\n4 5 6\r\n1 2 3 again\r\n", {0x010203, 0x040506}},
      {"gpl_lone_carriage_returns", PaletteFormat::kGpl, "GIMP Palette\r9 9 9\r10 10 10", {0x090909, 0x0A0A0A}},
      {"gpl_rgba_drops_what_is_fully_transparent", PaletteFormat::kGpl,
       "GIMP Palette\nChannels: RGBA\n1 1 1 255 solid\n2 2 2 0 hole\n3 3 3 128 half\n", {0x010101, 0x030303}},
      {"gpl_name_that_starts_with_digits", PaletteFormat::kGpl, "GIMP Palette\n10 20 30 40 winks\n", {0x0A141E}},
      {"jasc", PaletteFormat::kJasc, "JASC-PAL\r\n0100\r\n3\r\n255 0 0\r\n0 255 0\r\n0 0 255\r\n",
       {0xFF0000, 0x00FF00, 0x0000FF}},
      {"jasc_with_alpha_and_trailing_blank_line", PaletteFormat::kJasc,
       "JASC-PAL\n0100\n2\n8 16 32 255\n1 1 1 0\n\n", {0x081020}},
      {"riff_pal_after_another_chunk", PaletteFormat::kJasc, riff_pal({0xFF0000, 0x00FF80, 0xFF0000}, 3),
       {0xFF0000, 0x00FF80}},
      {"hex_as_palette_sites_give_it", PaletteFormat::kHex, "ff8800\n#00AAff\n\n 123456 \nff8800\n",
       {0xFF8800, 0x00AAFF, 0x123456}},
      {"act_768_has_256_colours", PaletteFormat::kAct, act_table({0x102030, 0x405060}),
       {0x102030, 0x405060, 0x000000}},
      {"act_772_counts_and_drops_the_transparent_index", PaletteFormat::kAct,
       act_table({0x111111, 0x222222, 0x333333, 0x444444}, 3, 1), {0x111111, 0x333333}},
      {"act_772_without_transparency", PaletteFormat::kAct, act_table({0xABCDEF, 0x000001}, 2, 0xFFFF),
       {0xABCDEF, 0x000001}},
  };
  return cases;
}

class PaletteGood : public ::testing::TestWithParam<GoodCase> {};

TEST_P(PaletteGood, GivesItsColoursInOrder) {
  ImageIntake intake;
  EXPECT_EQ(parse_text(GetParam().format, GetParam().bytes, intake), GetParam().colors) << intake.reason;
  EXPECT_EQ(intake.refusal, RefusalKind::kNone);
}

INSTANTIATE_TEST_SUITE_P(Formats, PaletteGood, ::testing::ValuesIn(good_cases()),
                         [](const ::testing::TestParamInfo<GoodCase> &p) { return std::string(p.param.name); });

// The reason is searched for as a substring, so a case can quote just the telling part of a
// message and leave the rest free to change.
struct BadCase {
  const char *name;
  PaletteFormat format;
  std::string bytes;
  RefusalKind kind;
  std::string reason;  // a part of the reason
};

// Numbers written as colours are all different, which matters because a repeated line adds no
// colour to a palette.
std::string many_hex_colors(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    // Six digits, the newline and the terminating zero fill the eight bytes exactly, so a count
    // above 0x1000000 would have its last lines cut.
    char line[8];
    std::snprintf(line, sizeof line, "%06x\n", i);
    text += line;
  }
  return text;
}

// Texts with zero bytes are built with an explicit length, or they would end at the first zero: 13
// bytes of header line and 5 of "1 2 3" put the zero at byte 18. The long line is cut after 40 of
// its own characters, counted before escaping: the escape character, nine more up to the space,
// then 30 of the 60 x's.
const std::vector<BadCase> &bad_cases() {
  static const std::vector<BadCase> cases = {
      {"empty", PaletteFormat::kGpl, "", RefusalKind::kTruncated, "the file is empty"},
      {"gpl_without_its_first_line", PaletteFormat::kGpl, "Name: x\n1 2 3\n", RefusalKind::kMalformed,
       "the first line is not \"GIMP Palette\""},
      {"gpl_channel_above_255", PaletteFormat::kGpl, "GIMP Palette\n1 2 3\n12 300 4 x\n", RefusalKind::kMalformed,
       "line 3, \"12 300 4 x\", has the channel value 300 (at most 255)"},
      {"gpl_huge_number", PaletteFormat::kGpl, "GIMP Palette\n99999999999999999999 0 0\n", RefusalKind::kMalformed,
       "line 2, \"99999999999999999999 0 0\", has a channel value above 255"},
      {"gpl_two_numbers", PaletteFormat::kGpl, "GIMP Palette\n12 34\n", RefusalKind::kMalformed,
       "line 2, \"12 34\", is not a colour (red, green and blue from 0 to 255, then a name if any)"},
      {"gpl_negative", PaletteFormat::kGpl, "GIMP Palette\n-1 0 0\n", RefusalKind::kMalformed, "line 2, \"-1 0 0\""},
      {"gpl_line_text_is_escaped_and_cut", PaletteFormat::kGpl,
       "GIMP Palette\n\x1b[31m red " + std::string(60, 'x') + "\n", RefusalKind::kMalformed,
       "line 2, \"\\x1b[31m red " + std::string(30, 'x') + "...\""},
      {"gpl_other_channels", PaletteFormat::kGpl, "GIMP Palette\nChannels: CMYK\n", RefusalKind::kMalformed,
       "names channels other than RGB or RGBA"},
      {"gpl_no_colour", PaletteFormat::kGpl, "GIMP Palette\nName: nothing\n# at all\n", RefusalKind::kMalformed,
       "the file holds no colour"},
      {"gpl_binary", PaletteFormat::kGpl, std::string("GIMP Palette\n1 2 3\0", 19), RefusalKind::kMalformed,
       "byte 18 is 0: this is no text file"},
      {"jasc_wrong_header", PaletteFormat::kJasc, "GIMP Palette\n", RefusalKind::kMalformed,
       "the first line is not \"JASC-PAL\""},
      {"riff_not_a_palette", PaletteFormat::kJasc, std::string("RIFF\4\0\0\0WAVE", 12), RefusalKind::kOtherFormat,
       "this RIFF file is not a palette"},
      {"riff_count_beyond_its_chunk", PaletteFormat::kJasc, riff_pal({0x010203}, 2), RefusalKind::kTruncated,
       "the RIFF palette's colours"},
      {"riff_chunk_beyond_the_file", PaletteFormat::kJasc, riff_pal({0x010203}, 1).substr(0, 22),
       RefusalKind::kTruncated, "a RIFF chunk"},
      {"riff_other_version", PaletteFormat::kJasc, riff_pal({0x010203}, 1, 0x0200), RefusalKind::kVariantNotRead,
       "version is 0x0200 (0x0300 is read)"},
      {"jasc_other_version", PaletteFormat::kJasc, "JASC-PAL\n0200\n1\n1 2 3\n", RefusalKind::kVariantNotRead,
       "the version \"0100\""},
      {"jasc_count_missing", PaletteFormat::kJasc, "JASC-PAL\n0100\n", RefusalKind::kTruncated,
       "the colour count on line 3 is missing"},
      {"jasc_count_not_a_number", PaletteFormat::kJasc, "JASC-PAL\n0100\nsixteen\n", RefusalKind::kMalformed,
       "line 3, \"sixteen\", is not a colour count from 1 to 4096"},
      {"jasc_fewer_than_counted", PaletteFormat::kJasc, "JASC-PAL\n0100\n3\n1 2 3\n4 5 6\n", RefusalKind::kTruncated,
       "line 3 counts 3 colours but the file holds 2"},
      {"jasc_more_than_counted", PaletteFormat::kJasc, "JASC-PAL\n0100\n1\n1 2 3\n4 5 6\n", RefusalKind::kMalformed,
       "line 5, \"4 5 6\", is more than the 1 colours line 3 counts"},
      {"jasc_a_name_after_the_colour", PaletteFormat::kJasc, "JASC-PAL\n0100\n1\n1 2 3 red\n",
       RefusalKind::kMalformed, "line 4, \"1 2 3 red\", is not a colour (red, green and blue from 0 to 255)"},
      {"hex_five_digits", PaletteFormat::kHex, "ff8800\n12345\n", RefusalKind::kMalformed,
       "line 2, \"12345\", is not a colour (six hexadecimal digits such as ff8800)"},
      {"hex_not_hexadecimal", PaletteFormat::kHex, "ff88zz\n", RefusalKind::kMalformed, "line 1, \"ff88zz\""},
      {"hex_with_alpha", PaletteFormat::kHex, "ff8800ff\n", RefusalKind::kMalformed, "line 1, \"ff8800ff\""},
      {"hex_too_many_colours", PaletteFormat::kHex, many_hex_colors(kMaxPaletteColors + 1), RefusalKind::kAbsurdSize,
       "more than 4096 colours"},
      {"act_short", PaletteFormat::kAct, std::string(767, '\0'), RefusalKind::kTruncated,
       "an Adobe colour table is 768 or 772 bytes, this file is 767"},
      {"act_between", PaletteFormat::kAct, std::string(770, '\0'), RefusalKind::kMalformed, "this file is 770"},
      {"act_count_zero", PaletteFormat::kAct, act_table({}, 0, 0xFFFF), RefusalKind::kMalformed,
       "counts 0 colours (1 to 256 are read)"},
      {"act_count_too_big", PaletteFormat::kAct, act_table({}, 257, 0xFFFF), RefusalKind::kMalformed,
       "counts 257 colours"},
      {"act_only_colour_transparent", PaletteFormat::kAct, act_table({0x123456}, 1, 0), RefusalKind::kMalformed,
       "the file holds no colour"},
  };
  return cases;
}

class PaletteBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(PaletteBad, IsRefusedWithItsReason) {
  ImageIntake intake;
  const std::vector<uint32_t> colors = parse_text(GetParam().format, GetParam().bytes, intake);
  // Nothing may be left over from the lines before the bad one: the file with the channel value
  // 300 has a good "1 2 3" on its second line and must still give no colours.
  EXPECT_TRUE(colors.empty());
  EXPECT_EQ(intake.refusal, GetParam().kind) << intake.reason;
  EXPECT_NE(intake.reason.find(GetParam().reason), std::string::npos) << intake.reason;
}

INSTANTIATE_TEST_SUITE_P(Files, PaletteBad, ::testing::ValuesIn(bad_cases()),
                         [](const ::testing::TestParamInfo<BadCase> &p) { return std::string(p.param.name); });

// Letter case is ignored, and only the end of the last path component counts: "a.gpl/x" has no
// format although a folder in it ends in .gpl, and a bare "gpl" without its dot has none either.
TEST(PaletteFile, ExtensionChoosesTheFormat) {
  const struct {
    const char *path;
    PaletteFormat format;
  } cases[] = {{"a.gpl", PaletteFormat::kGpl},       {"dir.x/B.GPL", PaletteFormat::kGpl},
               {"a.pal", PaletteFormat::kJasc},      {"a.hex", PaletteFormat::kHex},
               {"a.act", PaletteFormat::kAct},       {"a.png", PaletteFormat::kImage},
               {"a.Jpeg", PaletteFormat::kImage},    {"a.txt", PaletteFormat::kNone},
               {"gpl", PaletteFormat::kNone},        {"a.gpl/x", PaletteFormat::kNone}};
  for (const auto &c : cases) EXPECT_EQ(palette_format_for_path(c.path), c.format) << c.path;
}

TEST(PaletteFile, FilesAreReadWithTheIntakesCare) {
  TempDir dir;
  write_file(dir.file("good.hex"), "010203\n");
  // The content would be a good hex palette, so the refusal can come only from the name.
  write_file(dir.file("colors.txt"), "010203\n");
  // The folder has an accepted extension, so it gets past the check of the name and is refused for
  // what it is.
  mkdir(dir.file("folder.gpl").c_str(), 0777);
  const struct {
    std::string path;
    RefusalKind kind;
    const char *reason;
  } cases[] = {
      {dir.file("missing.gpl"), RefusalKind::kNoSuchFile, "no such file"},
      {dir.file("folder.gpl"), RefusalKind::kNotRegularFile, "not a regular file (a folder)"},
      {dir.file("colors.txt"), RefusalKind::kExtensionNotRead, "the name does not end in a palette's extension"},
      {"/dev/null/x.png", RefusalKind::kNoSuchFile, "no such file"},
  };
  for (const auto &c : cases) {
    PaletteColors palette;
    ImageIntake intake;
    EXPECT_EQ(read_palette_file(c.path.c_str(), palette, &intake), -1) << c.path;
    EXPECT_EQ(intake.refusal, c.kind) << c.path << ": " << intake.reason;
    EXPECT_NE(intake.reason.find(c.reason), std::string::npos) << intake.reason;
  }
  // The counterpart to the refusals: a proper file from the same folder is read, so they are not
  // due to the folder itself.
  PaletteColors palette;
  ImageIntake intake;
  ASSERT_EQ(read_palette_file(dir.file("good.hex").c_str(), palette, &intake), 0) << intake.reason;
  EXPECT_EQ(palette.colors, std::vector<uint32_t>{0x010203});
}

// Pixels are taken row by row. The fill colour comes first, then 1,2,3 at (2,0), then 200,100,0 at
// (0,1); the second 1,2,3 at (3,1) adds nothing.
TEST(PaletteFile, AnImageGivesItsColoursInOrderOfFirstPixel) {
  TempDir dir;
  Image image(4, 2, Rgb{10, 20, 30});
  image.at(2, 0) = Rgb{1, 2, 3};
  image.at(0, 1) = Rgb{200, 100, 0};
  image.at(3, 1) = Rgb{1, 2, 3};
  image.alpha.assign(8, 255);
  image.alpha[1] = 0;  // a transparent pixel is no colour
  // Index 1 of the alpha is this pixel. Its colour occurs nowhere else, so it would appear in the
  // result if transparency were ignored.
  image.at(1, 0) = Rgb{9, 9, 9};
  write_png(dir.file("colors.png"), image, PngKind::kRgba);
  PaletteColors palette;
  ImageIntake intake;
  ASSERT_EQ(read_palette_file(dir.file("colors.png").c_str(), palette, &intake), 0) << intake.reason;
  EXPECT_EQ(palette.colors, (std::vector<uint32_t>{0x0A141E, 0x010203, 0xC86400}));

  // An image that is no picture is refused as the intake refuses it.
  write_file(dir.file("broken.png"), "\x89PNG\r\n\x1a\n");
  // The palette and intake still hold the outcome of the successful read above, so the refusal
  // checked next must have been set by this call.
  EXPECT_EQ(read_palette_file(dir.file("broken.png").c_str(), palette, &intake), -1);
  EXPECT_EQ(intake.refusal, RefusalKind::kTruncated) << intake.reason;

  Image clear(2, 2);
  clear.alpha.assign(4, 0);
  write_png(dir.file("clear.png"), clear, PngKind::kRgba);
  EXPECT_EQ(read_palette_file(dir.file("clear.png").c_str(), palette, &intake), -1);
  EXPECT_EQ(intake.reason, "the file holds no colour");
}

TEST(PaletteFile, AnImageOfTooManyColoursIsNoPalette) {
  TempDir dir;
  Image image(65, 64);
  // The low byte of i goes into green and the rest into red, so all 4160 pixels differ, 64 more
  // than the limit of 4096.
  for (int i = 0; i < 65 * 64; ++i) image.pixels[i] = Rgb{static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 7};
  write_png(dir.file("many.png"), image);
  PaletteColors palette;
  ImageIntake intake;
  EXPECT_EQ(read_palette_file(dir.file("many.png").c_str(), palette, &intake), -1);
  EXPECT_EQ(intake.refusal, RefusalKind::kAbsurdSize);
  EXPECT_EQ(intake.reason, "more than 4096 colours (a palette of at most 4096 is read)");
  EXPECT_TRUE(palette.colors.empty());
}

TEST(PaletteWriters, TextIsAsEditorsReadIt) {
  const std::vector<uint32_t> colors = {0x000000, 0xFF8001, 0x0A0B0C};
  const std::vector<std::string> names = {"entry 0", "with\ttab", "entry\n2"};
  // A tab or newline inside a name is written as a space; a newline left in would split the entry
  // into two lines. Channels are padded to three places.
  EXPECT_EQ(gpl_text("H blocks", colors, &names),
            "GIMP Palette\nName: H blocks\nColumns: 16\n#\n"
            "  0   0   0\tentry 0\n255 128   1\twith tab\n 10  11  12\tentry 2\n");
  EXPECT_EQ(hex_text(colors), "000000\nff8001\n0a0b0c\n");
}

TEST(PaletteWriters, WhatIsWrittenReadsBack) {
  std::vector<uint32_t> colors;
  // The steps stay within 24 bits, ending at 0xE2D2C3 for i = 15, and no two colours are equal. A
  // repeat would be dropped on reading and the lists would no longer match.
  for (uint32_t i = 0; i < 16; ++i) colors.push_back(i * 0x0F0E0Du + 0x010000u);
  ImageIntake intake;
  EXPECT_EQ(parse_text(PaletteFormat::kGpl, gpl_text("x", colors), intake), colors) << intake.reason;
  EXPECT_EQ(parse_text(PaletteFormat::kHex, hex_text(colors), intake), colors) << intake.reason;
}

}  // namespace
