// The driver's command line, messages and exit statuses, from the real
// binary's standard output.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/skin_fixture.h"

namespace {

using namespace testing_support;

// Runs dravik as a child process, in a fresh temporary folder for each test, and compares what it
// prints with the exact text expected. A table of descriptions drives one parameterized test,
// which writes the same pictures for each row and lets the description choose among them. The
// other tests set up what a row cannot: wrong argument counts, a directory in place of the
// description, non-ASCII names and output paths that cannot be opened. Whole strings are compared,
// so a new wording in the driver has to be copied here.
const char kUsage[] = "wrong number of arguments; try dravik kitten.ini kitten.Quilx\n";

TEST(DriverCommandLine, WrongArgumentCountsGiveUsage) {
  TempDir dir;
  write_file(dir.file("skin.ini"), "");
  // Zero, one, three and four arguments, around the two that are right. The last list names a
  // description that does not exist and still expects the usage line, so the count must be judged
  // before any file is opened.
  const std::vector<std::vector<std::string>> argument_lists = {
      {}, {"skin.ini"}, {"skin.ini", "out.Quilx", "extra"}, {"nothing.ini", "out.Quilx", "x", "y"}};
  for (const auto &arguments : argument_lists) {
    std::vector<std::string> argv = {program_path("dravik")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const RunResult r = run_program(argv, dir.path());
    EXPECT_EQ(r.out, kUsage);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(file_exists(dir.file("out.Quilx")));
  }
}

// A null description and an empty one are different cases: null leaves skin.ini out and expects
// the open error, while "" writes an empty file and expects the message about missing keys.
struct DriverCase {
  const char *name;
  const char *description;  // null: no description file at all
  const char *expected_out;
  int status;
  // Standard error: the intake's reason after a refused image, else nothing.
  const char *expected_err = "";
};

class DriverMessageTest : public ::testing::TestWithParam<DriverCase> {};

TEST_P(DriverMessageTest, PrintsExactlyAndWritesOnlyOnSuccess) {
  const DriverCase &c = GetParam();
  TempDir dir;
  SkinFixture fixture;
  write_png(dir.file("bg.png"), fixture.background);
  write_png(dir.file("pf.png"), fixture.playfield);
  // A playfield the size of the whole screen; the row that names it expects "trimming" and still
  // succeeds.
  write_png(dir.file("screen-pf.png"), Image(240, 160, Rgb{255, 0, 255}));
  // Neither 240x160 nor 192x120, the two sizes an inner background may have.
  write_png(dir.file("small.png"), Image(100, 100));
  write_file(dir.file("not-an-image.png"), "hello\n");
  if (c.description != nullptr) write_file(dir.file("skin.ini"), c.description);
  const RunResult r = run_program({program_path("dravik"), "skin.ini", "out.Quilx"}, dir.path());
  EXPECT_EQ(r.out, c.expected_out);
  EXPECT_EQ(r.err, c.expected_err);
  EXPECT_EQ(r.status, c.status);
  // Checks both directions: a success must leave the skin file, and a failure must leave none.
  EXPECT_EQ(file_exists(dir.file("out.Quilx")), c.status == 0);
  if (c.status == 0) {
    EXPECT_EQ(read_file(dir.file("out.Quilx")).size(), 22952u);
  }
}

// Rows that fail on an image expect two lines on standard output, the cause and then "Could not
// parse"; rows that lack a key expect one line only.
const DriverCase kDriverCases[] = {
    {"Success", "BG=bg.png\nPF=pf.png\n", "", 0},
    {"SuccessAfterTrimAndUnknownKey", "Colour=red\nBG=bg.png\nPF=screen-pf.png\n",
     "Unknown key []Colour=red(got: 0)\ntrimming\n", 0},
    {"MissingDescription", nullptr, "Could not open skin description file skin.ini: No such file or directory\n", 1},
    {"ImageMissing", "BG=none.png\nPF=pf.png\n",
     "Could not load background image from none.png\nCould not parse skin.ini\n", 1, "why: no such file\n"},
    {"ImageUnreadable", "BG=bg.png\nPF=not-an-image.png\n",
     "Could not load playfield image from not-an-image.png\nCould not parse skin.ini\n", 1,
     "why: not a PNG file (no PNG signature); the file is damaged or not what its name says: save the picture "
     "again from your editor\n"},
    {"InnerWrongSize", "BG=bg.png\nInnerBG=small.png\nPF=pf.png\n",
     "Inner background image is 100x100 pixels, not 240x160 or 192x120 as expected.\nCould not parse skin.ini\n", 1},
    {"NoBackground", "PF=pf.png\n", "skin.ini does not name the BG (background image); add the key\n", 1},
    {"NoPlayfield", "BG=bg.png\n", "skin.ini does not name the PF (playfield image); add the key\n", 1},
    {"NoImages", "MoveFreq=440\n",
     "skin.ini does not name the BG (background image) and PF (playfield image); add both keys\n", 1},
    {"EmptyDescription", "", "skin.ini does not name the BG (background image) and PF (playfield image); add both keys\n",
     1},
};

INSTANTIATE_TEST_SUITE_P(Runs, DriverMessageTest, ::testing::ValuesIn(kDriverCases),
                         [](const ::testing::TestParamInfo<DriverCase> &p) { return p.param.name; });

TEST(DriverMessages, DescriptionThatIsADirectory) {
  TempDir dir;
  ASSERT_EQ(mkdir(dir.file("skin.ini").c_str(), 0755), 0);
  const RunResult r = run_program({program_path("dravik"), "skin.ini", "out.Quilx"}, dir.path());
  // A directory opens for reading but every read fails: that is reported,
  // not taken for an empty description.
  EXPECT_EQ(r.out, "Could not read skin description file skin.ini: Is a directory\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(file_exists(dir.file("out.Quilx")));
}

TEST(DriverMessages, NonAsciiNamesReachTheMessageByteForByte) {
  TempDir dir;
  // A hex escape takes in every hex digit that follows it, so the character after each run of
  // escapes must not be 0-9 or a-f; here they are 'n' and '.'.
  const std::string name = "sk\xC3\xAFn \xEF\xBB\xBF.ini";
  const RunResult r = run_program({program_path("dravik"), name, "out.Quilx"}, dir.path());
  EXPECT_EQ(r.out, "Could not open skin description file " + name + ": No such file or directory\n");
  // No image exists in this folder, so the run stops at the background and its message has to
  // carry the name's bytes unchanged.
  write_file(dir.file("skin.ini"), "BG=caf\xC3\xA9.png\n");
  const RunResult r2 = run_program({program_path("dravik"), "skin.ini", "out.Quilx"}, dir.path());
  EXPECT_EQ(r2.out, "Could not load background image from caf\xC3\xA9.png\nCould not parse skin.ini\n");
}

TEST(DriverMessages, OutputThatCannotBeOpened) {
  TempDir dir;
  SkinFixture fixture;
  // The loop below compiles skin.ini from this folder, so it must be known to compile; otherwise a
  // message about the skin would hide the one about the output.
  ASSERT_EQ(compile_fixture(dir, fixture).status, 0);
  ASSERT_EQ(mkdir(dir.file("folder").c_str(), 0755), 0);
  struct Case {
    const char *path;
    const char *error;
  };
  // In order: a parent folder that does not exist, a directory as the target, the same with a
  // trailing slash, and a regular file used as a folder.
  const Case cases[] = {{"missing/out.Quilx", "No such file or directory"},
                        {"folder", "Is a directory"},
                        {"folder/", "Is a directory"},
                        {"skin.ini/out.Quilx", "Not a directory"}};
  for (const Case &c : cases) {
    const RunResult r = run_program({program_path("dravik"), "skin.ini", c.path}, dir.path());
    EXPECT_EQ(r.out, std::string("Could not open ") + c.path + " for writing: " + c.error + "\n");
    EXPECT_EQ(r.status, 1);
  }
  // The failed runs must not leave a stray file inside the directory they were pointed at.
  EXPECT_EQ(list_dir(dir.file("folder")).size(), 0u);
}

}  // namespace
