// The description reader: key table, carry-over, settings and image intake.
#include "description/read_description.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/report.h"
#include "support/test_support.h"

namespace {

using testing_support::Image;
using testing_support::Rgb;

// The observer sees each line as read, whether it held a key, and the key
// index.
struct SeenLine {
  // Counted from 1, and blank and section lines count too.
  int number;
  // The key in force after this line: a line that writes none shows the key carried over from an
  // earlier line.
  std::string key;
  bool written;
  // Place in the reader's key table, for instance 7 for MoveFreq, or -1 for a key the table does
  // not hold. It is carried over together with the key.
  int index;
  // The raw line, its line feed included.
  std::string text;
};

struct Seen {
  std::string messages;  // every message, as dravik prints them
  std::vector<SeenLine> lines;
};

// Plugged in as the run's observer, with the fixture's Seen as context. Messages are gathered from
// events of every kind, while only kLineRead events add a line. Everything is copied into strings,
// so nothing kept here depends on the event after the call returns.
void collect(void *context, const CompileEvent &event) {
  Seen &seen = *static_cast<Seen *>(context);
  if (event.message != nullptr) seen.messages += event.message;
  if (event.kind == EventKind::kLineRead) {
    seen.lines.push_back(SeenLine{event.line, event.key, event.key_written, event.key_index, event.text});
  }
}

// Runs each case inside its own scratch folder with an observer attached, so that a case can
// compare the return value, the exact message text and the resulting SkinBuild. The working folder
// belongs to the whole process, so it has to be put back after each case.
class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    build.run.observer = collect;
    build.run.observer_context = &seen;
    // The old folder must be recorded before the change, since TearDown has no other way back.
    ASSERT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // Images the cases name, relative to the scratch folder.
    testing_support::write_png(dir.file("screen.png"), screen_image());
    // The next three sizes matter to the cases: 192x120 suits InnerBG and PF but not BG, 240x120
    // suits none of the three keys, and 240x160 suits them all.
    testing_support::write_png(dir.file("inner.png"), Image(192, 120, Rgb{9, 9, 9}));
    testing_support::write_png(dir.file("wide.png"), Image(240, 120, Rgb{1, 1, 1}));
    testing_support::write_png(dir.file("my bg.png"), Image(240, 160, Rgb{5, 6, 7}));
  }
  void TearDown() override {
    // This runs before the member dir is destroyed, so the process has already left the scratch
    // folder by then.
    EXPECT_EQ(chdir(old_dir), 0);
  }

  // A 240x160 image whose pixel (x, y) encodes its position, so that a trim
  // can be checked pixel for pixel.
  static Image screen_image() {
    Image image(240, 160);
    for (int y = 0; y < 160; ++y) {
      for (int x = 0; x < 240; ++x) image.at(x, y) = Rgb{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7};
    }
    return image;
  }

  // Reads `text` as a description; image paths are relative to the scratch
  // folder, which is the working folder during each case.
  int read(const std::string &text) {
    // fmemopen may refuse a buffer of length zero, so an empty description is read from /dev/null
    // instead. The const_cast is harmless because mode "r" never writes. The size leaves out the
    // terminating zero, so a text without a final line feed ends exactly at its last character.
    FILE *stream = text.empty() ? std::fopen("/dev/null", "r")
                                : fmemopen(const_cast<char *>(text.data()), text.size(), "r");
    const int result = read_description(build, stream, "skin.ini");
    std::fclose(stream);
    return result;
  }

  testing_support::TempDir dir;
  char old_dir[4096] = "";
  SkinBuild build;
  Seen seen;
  // A shorthand for the cases. It refers to a member of seen, so it must stay declared after it.
  std::string &messages = seen.messages;
};

TEST_F(ReaderTest, EmptyDescriptionIsFineAndSilent) {
  EXPECT_EQ(read(""), 0);
  EXPECT_EQ(messages, "");
  EXPECT_TRUE(build.background.empty());
  // The defaults are in the converted form the skin stores, not the unit the description uses.
  EXPECT_EQ(build.settings.move_freq, 1978);
  EXPECT_EQ(build.settings.rotate_freq, 1943);
  EXPECT_EQ(build.settings.blawk_freq, 363);
}

struct MessageCase {
  const char *name;
  const char *description;
  const char *messages;
};

// ReaderTest already derives from ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ReaderMessageTest : public ReaderTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(ReaderMessageTest, ReportsExactly) {
  const MessageCase &c = GetParam();
  // An unknown key is reported but is no failure, so every row expects 0.
  EXPECT_EQ(read(c.description), 0);
  EXPECT_EQ(messages, c.messages);
}

// The message shows section, key and value as they stand after the line. Each part stays until a
// line replaces it, so after "[A] x=1" the line "[B]" changes only the section and x=1 is reported
// again under [B]. A blank line handles the carried key once more, which is why it repeats a
// message or a trim. Before any key has been read, key and value are empty, giving "[]=".
const MessageCase kMessageCases[] = {
    {"SectionFirst", "[Skin]\nMoveFreq=440\n", "Unknown key [Skin]=(got: 0)\n"},
    {"BlankFirst", "\nMoveFreq=440\n", "Unknown key []=(got: 0)\n"},
    {"UnknownKey", "[S] Colour = red \n", "Unknown key [S]Colour=red(got: 0)\n"},
    {"BlankRepeatsUnknown", "x=1\n\n", "Unknown key []x=1(got: 0)\nUnknown key []x=1(got: 0)\n"},
    {"LowerCaseKey", "movefreq=440\n", "Unknown key []movefreq=440(got: 0)\n"},
    {"CommentIsKey", "; MoveFreq=440\n", "Unknown key [];MoveFreq=440(got: 0)\n"},
    {"SectionKeepsItsName", "[A] x=1\n[B]\n", "Unknown key [A]x=1(got: 0)\nUnknown key [B]x=1(got: 0)\n"},
    {"KnownKeysAreSilent", "MoveFreq=440\nMusic=abc\n\n", ""},
    {"TrimmingForFullScreenPF", "PF=screen.png\n", "trimming\n"},
    {"BlankLineReloadsAndTrimsAgain", "InnerBG=screen.png\n\n", "trimming\ntrimming\n"},
    {"FullScreenBGIsNotTrimmed", "BG=screen.png\n", ""},
};

INSTANTIATE_TEST_SUITE_P(Lines, ReaderMessageTest, ::testing::ValuesIn(kMessageCases),
                         [](const ::testing::TestParamInfo<MessageCase> &p) { return p.param.name; });

TEST_F(ReaderTest, LongLineIsReadInPieces) {
  // 1023 characters make the first piece; the rest is a line of its own.
  const std::string line = "Music=" + std::string(1017, 'm') + "Tail=9\n";
  EXPECT_EQ(read(line), 0);
  EXPECT_EQ(messages, "Unknown key []Tail=9(got: 0)\n");
  // Of the 1017 letters in the first piece the setting keeps 24, followed by a zero.
  EXPECT_EQ(std::string(build.settings.music_name), std::string(24, 'm'));
}

struct SettingsCase {
  const char *name;
  const char *description;
  SkinSettings expected;
};

// Builds the expected record from values already converted. The name must fit music_name with its
// terminator, or snprintf would cut it.
SkinSettings settings(const char *music, uint32_t tempo, int32_t start, int32_t length, int32_t move, int32_t rotate,
                      int32_t blawk) {
  SkinSettings s;
  std::snprintf(s.music_name, sizeof s.music_name, "%s", music);
  s.tempo = tempo;
  s.loop_start = start;
  s.loop_length = length;
  s.move_freq = move;
  s.rotate_freq = rotate;
  s.blawk_freq = blawk;
  return s;
}

class ReaderSettingsTest : public ReaderTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(ReaderSettingsTest, StoresConvertedValues) {
  const SettingsCase &c = GetParam();
  EXPECT_EQ(read(c.description), 0);
  const SkinSettings &s = build.settings;
  // Compares the whole array, not just the text up to the terminator, so the bytes after the name
  // must match those of a fresh SkinSettings as well.
  EXPECT_EQ(std::string(s.music_name, sizeof s.music_name), std::string(c.expected.music_name, sizeof s.music_name));
  EXPECT_EQ(s.tempo, c.expected.tempo);
  EXPECT_EQ(s.loop_start, c.expected.loop_start);
  EXPECT_EQ(s.loop_length, c.expected.loop_length);
  EXPECT_EQ(s.move_freq, c.expected.move_freq);
  EXPECT_EQ(s.rotate_freq, c.expected.rotate_freq);
  EXPECT_EQ(s.blawk_freq, c.expected.blawk_freq);
}

// The expected frequencies follow 2048 minus the whole part of 131072 / value: 440 gives 2048 -
// 297 = 1751, 1000 gives 2048 - 131 = 1917, 128 gives 1024 and 64 gives 0. An empty frequency ends
// at -2147481600, which is the lowest 32-bit integer plus 2048, while an empty tempo or loop start
// gives 0.
const SettingsCase kSettingsCases[] = {
    {"Defaults", "", settings("", 0, 0, 0, 1978, 1943, 363)},
    {"AllKeys",
     "Music=theme\nMusicBPM=120\nMusicLoopStart=-1\nMusicLoopLen=64\nMoveFreq=440\nRotateFreq=1000\nBlawkFreq=128\n",
     settings("theme", 1123593, -1, 64, 1751, 1917, 1024)},
    {"LastOccurrenceWins", "MoveFreq=440\nMoveFreq=1000\n", settings("", 0, 0, 0, 1917, 1943, 363)},
    {"BlankLineRepeatsSetting", "MusicLoopLen=5\n\n   \n", settings("", 0, 0, 5, 1978, 1943, 363)},
    {"SpaceInsideKey", "Move Freq = 64\n", settings("", 0, 0, 0, 0, 1943, 363)},
    {"SectionsPlayNoPart", "[Sounds] MoveFreq=128\n[Other]RotateFreq=64\n", settings("", 0, 0, 0, 1024, 0, 363)},
    {"EmptyValues", "Music=x\nMusic=\nMusicBPM=\nMusicLoopStart=\nMoveFreq=\n",
     settings("", 0, 0, 0, -2147481600, 1943, 363)},
    {"LongMusicNameIsCut", "Music=abcdefghijklmnopqrstuvwxyz\n", settings("abcdefghijklmnopqrstuvwx", 0, 0, 0, 1978, 1943, 363)},
    {"MusicKeepsInnerSpaces", "Music=  two  words  \n", settings("two  words", 0, 0, 0, 1978, 1943, 363)},
    {"NoFinalLineFeed", "RotateFreq=440", settings("", 0, 0, 0, 1978, 1751, 363)},
};

INSTANTIATE_TEST_SUITE_P(Keys, ReaderSettingsTest, ::testing::ValuesIn(kSettingsCases),
                         [](const ::testing::TestParamInfo<SettingsCase> &p) { return p.param.name; });

// All three keys name the same 240x160 file, so the case also shows that trimming it for two of
// them leaves the background whole.
TEST_F(ReaderTest, TrimsFullScreenInnerBackgroundAndPlayfieldToTheInnerArea) {
  EXPECT_EQ(read("InnerBG=screen.png\nPF=screen.png\nBG=screen.png\n"), 0);
  for (const PixelImage *b : {&build.inner_background, &build.playfield}) {
    ASSERT_FALSE(b->empty());
    ASSERT_EQ(b->width, 192);
    ASSERT_EQ(b->height, 120);
    for (int y = 0; y < 120; y += 7) {
      for (int x = 0; x < 192; x += 5) {
        const uint32_t p = b->at(x, y);
        // The inner area starts at (32, 32), so trimmed pixel (0, 0) is source pixel (32, 32), and
        // the last one, (191, 119), is (223, 151).
        ASSERT_EQ(red_of(p), static_cast<unsigned>(x + 32));
        ASSERT_EQ(green_of(p), static_cast<unsigned>(y + 32));
      }
    }
  }
  ASSERT_FALSE(build.background.empty());
  EXPECT_EQ(build.background.width, 240);
  // Red equals the source x, so 0 here means the left edge is still there; a trimmed image would
  // give 32.
  EXPECT_EQ(red_of(build.background.at(0, 0)), 0u);
}

TEST_F(ReaderTest, PathWithSpacesLoadsWhole) {
  EXPECT_EQ(read("BG =  my bg.png  \n"), 0);
  ASSERT_FALSE(build.background.empty());
  EXPECT_EQ(blue_of(build.background.at(3, 3)), 7u);
}

struct FailureCase {
  const char *name;
  const char *description;
  const char *messages;
};

class ReaderFailureTest : public ReaderTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ReaderFailureTest, ReportsAndStops) {
  const FailureCase &c = GetParam();
  // Without the read-on argument, the first image that cannot be used ends the reading with -1.
  EXPECT_EQ(read(c.description), -1);
  // The reader's own message, then the line that says the description could
  // not be used.
  EXPECT_EQ(messages, std::string(c.messages) + "Could not parse skin.ini\n");
  // Reading ended at the failing line: the setting after it never applied.
  EXPECT_EQ(build.settings.blawk_freq, 363);
}

// Each row ends with BlawkFreq=64, which would be stored as 0 if it were reached, so the default
// 363 proves that it was not. Messages from lines before the failing one are kept and come first.
const FailureCase kFailureCases[] = {
    {"BackgroundMissing", "BG=none.png\nBlawkFreq=64\n", "Could not load background image from none.png\n"},
    {"InnerMissing", "InnerBG=none.png\nBlawkFreq=64\n", "Could not load inner background image from none.png\n"},
    {"PlayfieldMissing", "PF=none.png\nBlawkFreq=64\n", "Could not load playfield image from none.png\n"},
    {"EmptyPath", "BG=\nBlawkFreq=64\n", "Could not load background image from \n"},
    {"BackgroundTooSmall", "BG=inner.png\nBlawkFreq=64\n",
     "Background image is 192x120 pixels, not 240x160 as expected.\n"},
    {"InnerWrongSize", "InnerBG=wide.png\nBlawkFreq=64\n",
     "Inner background image is 240x120 pixels, not 240x160 or 192x120 as expected.\n"},
    {"PlayfieldWrongSize", "PF=wide.png\nBlawkFreq=64\n",
     "Playfield image is 240x120 pixels, not 240x160 or 192x120 as expected.\n"},
    {"FailureAfterEarlierKeys", "x=1\nPF=screen.png\nBG=wide.png\nBlawkFreq=64\n",
     "Unknown key []x=1(got: 0)\ntrimming\nBackground image is 240x120 pixels, not 240x160 as expected.\n"},
};

INSTANTIATE_TEST_SUITE_P(Images, ReaderFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase> &p) { return p.param.name; });

TEST_F(ReaderTest, RepeatedImageKeyTakesTheLastImage) {
  EXPECT_EQ(read("BG=screen.png\nBG=my bg.png\n"), 0);
  ASSERT_FALSE(build.background.empty());
  // The first image has red 10 at this pixel and the second has 5, so the value tells which one
  // was kept.
  EXPECT_EQ(red_of(build.background.at(10, 10)), 5u);
}

TEST_F(ReaderTest, ObserverSeesLineNumbersAndRepeats) {
  EXPECT_EQ(read("MoveFreq=440\n\n[S]\nfoo=1\n"), 0);
  const std::vector<SeenLine> &lines = seen.lines;
  ASSERT_EQ(lines.size(), 4u);
  const SeenLine expected[] = {{1, "MoveFreq", true, 7, "MoveFreq=440\n"},
                               {2, "MoveFreq", false, 7, "\n"},
                               {3, "MoveFreq", false, 7, "[S]\n"},
                               {4, "foo", true, -1, "foo=1\n"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(lines[i].number, expected[i].number) << i;
    EXPECT_EQ(lines[i].key, expected[i].key) << i;
    EXPECT_EQ(lines[i].written, expected[i].written) << i;
    EXPECT_EQ(lines[i].index, expected[i].index) << i;
    EXPECT_EQ(lines[i].text, expected[i].text) << i;
  }
}

// Reading on past failures (as dravik-check does), each line naming an
// image gives its own messages in order, whether its file was met before
// or not, and the field holds the last line's image.
TEST_F(ReaderTest, EveryLineOfARepeatedImageGivesItsOwnMessages) {
  testing_support::write_file(dir.file("bad.png"), "not a PNG");
  std::string text;
  // Each round holds a file that cannot be decoded, one that is trimmed and one of the wrong size;
  // rounds two and three meet the same files again.
  for (int i = 0; i < 3; ++i) text += "BG=bad.png\nPF=screen.png\nBG=inner.png\n";
  text += "BG=my bg.png\n";
  FILE *stream = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
  unsigned failed = 0;
  // With true the reader goes on after a failure, yet it still returns -1 at the end although the
  // last BG line succeeds.
  EXPECT_EQ(read_description(build, stream, "skin.ini", true, &failed), -1);
  std::fclose(stream);
  std::string once = "Could not load background image from bad.png\n";
  std::string expected = once + "Could not parse skin.ini\n" + "trimming\n" +
                         "Background image is 192x120 pixels, not 240x160 as expected.\n";
  // "Could not parse" follows only the first failure, so the later rounds leave it out.
  for (int i = 0; i < 2; ++i) {
    expected += once + "trimming\n" + "Background image is 192x120 pixels, not 240x160 as expected.\n";
  }
  EXPECT_EQ(messages, expected);
  EXPECT_EQ(failed, 0u);  // the last BG line loaded
  ASSERT_FALSE(build.background.empty());
  EXPECT_EQ(build.background.at(0, 0), make_rgb(5, 6, 7));
  ASSERT_FALSE(build.playfield.empty());
  EXPECT_EQ(build.playfield.width, 192);
  EXPECT_EQ(red_of(build.playfield.at(0, 0)), 32u);
}

}  // namespace
